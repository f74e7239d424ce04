// Placeholder until language selection lands.
#include "contro.h"

void Contro::changeLanguage(int) { emit languageChanged(); }
void Contro::getLocalLanguage() {}
