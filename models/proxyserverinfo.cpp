#include "proxyserverinfo.h"

ProxyServerInfo *ProxyServerInfo::instance()
{
    static ProxyServerInfo *shared = new ProxyServerInfo();
    return shared;
}
