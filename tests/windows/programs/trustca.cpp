// Adds the certificates of a PEM file to the current user's trusted root store through the Windows API, as a
// user who trusts a private CA would; the windows tests run it in their own Wine prefix before the application.
//   trustca FILE.pem    reports "trusted N" (the certificates added) or "error ..."
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::puts("usage: trustca FILE.pem");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    if (!in || pem.empty()) {
        std::printf("error cannot read %s\n", argv[1]);
        return 1;
    }
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) {
        std::printf("error cannot open the user's root store: %lu\n", GetLastError());
        return 1;
    }
    int added = 0;
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
        const std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos)
            break;
        const std::string block = pem.substr(at, stop + end.size() - at);
        DWORD size = 0;
        if (!CryptStringToBinaryA(
                block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            std::printf("error not a certificate: %lu\n", GetLastError());
            return 1;
        }
        std::string der(size, '\0');
        CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER,
            reinterpret_cast<BYTE *>(&der[0]), &size, nullptr, nullptr);
        if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.data()),
                size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            std::printf("error cannot add the certificate: %lu\n", GetLastError());
            return 1;
        }
        ++added;
    }
    CertCloseStore(store, 0);
    std::printf("trusted %d\n", added);
    return added > 0 ? 0 : 1;
}
