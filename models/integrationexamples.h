#pragma once

#include <QString>
#include <QStringList>

// The ready-made programs of the integration page: each fetches an IP-echo address through a local proxy
// endpoint, 127.0.0.1:12023 unless the page names one of the user's ports.
class IntegrationExamples
{
public:
    // The address every example fetches; it answers with the caller's public IP.
    static QString echoUrl();
    // The language keys, in the order of the page's tabs.
    static QStringList keys();
    // The plain program for a key (exact, case-sensitive); empty for any other key.
    static QString program(const QString &key);
    // The rich text shown by the page: the opening tag, the program with its markup characters escaped,
    // the closing tags.
    static QString wrapped(const QString &key);
    // The same with the endpoint's port replaced by a port of the user's (port 0 keeps the default endpoint).
    static QString program(const QString &key, int port);
    static QString wrapped(const QString &key, int port);
    static int defaultPort() { return 12023; }
    static QString openingTag();
    static QString closingTag();
};
