#include "integrationexamples.h"

#include <QHash>

namespace
{

// Raw texts; markup characters are escaped when wrapped, so they are written here as the user copies them.
const char *const shellProgram = R"(curl --proxy 127.0.0.1:12023 "https://api.ipify.org"
)";

// Each raw string ends with a newline because its closing delimiter sits on a line of its own, so
// a copied program ends the way a saved source file does.
const char *const nodeProgram = R"(#!/usr/bin/env node
require('request-promise')({
    url: 'https://api.ipify.org',
    proxy: 'http://127.0.0.1:12023',
    rejectUnauthorized: false,
})
.then(function (data) { console.log(data); },
      function (err) { console.error(err); });
)";

const char *const javaProgram = R"(package example;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.InetSocketAddress;
import java.net.Proxy;
import java.net.URL;
import java.security.SecureRandom;
import java.security.cert.X509Certificate;
import javax.net.ssl.HttpsURLConnection;
import javax.net.ssl.SSLContext;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509TrustManager;

public class Example {
    public static void main(String[] args) throws Exception {
        TrustManager[] trustAll = new TrustManager[] {
            new X509TrustManager() {
                public X509Certificate[] getAcceptedIssuers() { return null; }
                public void checkClientTrusted(X509Certificate[] certs, String authType) { }
                public void checkServerTrusted(X509Certificate[] certs, String authType) { }
            }
        };
        SSLContext context = SSLContext.getInstance("SSL");
        context.init(null, trustAll, new SecureRandom());
        HttpsURLConnection.setDefaultSSLSocketFactory(context.getSocketFactory());

        Proxy proxy = new Proxy(Proxy.Type.HTTP, new InetSocketAddress("127.0.0.1", 12023));
        URL url = new URL("https://api.ipify.org");
        BufferedReader in = new BufferedReader(new InputStreamReader(url.openConnection(proxy).getInputStream()));
        String line;
        while ((line = in.readLine()) != null)
            System.out.println(line);
        in.close();
    }
}
)";

const char *const csharpProgram = R"(using System;
using System.Net;

class Example
{
    static void Main()
    {
        ServicePointManager.ServerCertificateValidationCallback = delegate { return true; };
        var client = new WebClient();
        client.Proxy = new WebProxy("127.0.0.1:12023");
        Console.WriteLine(client.DownloadString("https://api.ipify.org"));
    }
}
)";

const char *const vbProgram = R"(Imports System.Net

Module Example
    Sub Main()
        ServicePointManager.ServerCertificateValidationCallback = Function(sender, cert, chain, errors) True
        Dim client As New WebClient()
        client.Proxy = New WebProxy("http://127.0.0.1:12023")
        Console.WriteLine(client.DownloadString("https://api.ipify.org"))
    End Sub
End Module
)";

const char *const phpProgram = R"(<?php
$ch = curl_init('https://api.ipify.org');
curl_setopt($ch, CURLOPT_PROXY, 'http://127.0.0.1:12023');
curl_setopt($ch, CURLOPT_SSL_VERIFYPEER, false);
curl_setopt($ch, CURLOPT_RETURNTRANSFER, true);
$response = curl_exec($ch);
curl_close($ch);
echo $response;
?>
)";

const char *const pythonProgram = R"(#!/usr/bin/env python
print('If this fails on Python 2, install the six module first: pip install six')
import ssl
import sys

proxy = 'http://127.0.0.1:12023'
url = 'https://api.ipify.org'

if sys.version_info[0] == 2:
    import six
    from six.moves.urllib import request
    opener = request.build_opener(
        request.ProxyHandler({'http': proxy, 'https': proxy}),
        request.HTTPSHandler(context=ssl.create_default_context()))
    print(opener.open(url).read())

if sys.version_info[0] == 3:
    import urllib.request
    opener = urllib.request.build_opener(
        urllib.request.ProxyHandler({'http': proxy, 'https': proxy}),
        urllib.request.HTTPSHandler(context=ssl.create_default_context()))
    print(opener.open(url).read())
)";

const char *const rubyProgram = R"(#!/usr/bin/ruby
require 'uri'
require 'net/http'

uri = URI.parse('https://api.ipify.org')
proxy = Net::HTTP::Proxy('127.0.0.1', 12023)
response = proxy.start(uri.host, uri.port, use_ssl: true) do |http|
  http.get(uri.request_uri)
end
puts response.body
)";

const char *const perlProgram = R"(#!/usr/bin/perl
use strict;
use LWP::UserAgent;

my $agent = LWP::UserAgent->new;
$agent->proxy(['http', 'https'], 'http://127.0.0.1:12023');
print $agent->get('https://api.ipify.org')->content;
)";

const char *const goProgram = R"(package main

import (
    "fmt"
    "io/ioutil"
    "net/http"
    "net/url"
)

const proxy = "http://127.0.0.1:12023"

func main() {
    proxyURL, _ := url.Parse(proxy)
    proxyURL.User = url.UserPassword("", "")
    client := &http.Client{Transport: &http.Transport{Proxy: http.ProxyURL(proxyURL)}}
    response, err := client.Get("https://api.ipify.org")
    if err != nil {
        fmt.Println(err)
        return
    }
    defer response.Body.Close()
    body, _ := ioutil.ReadAll(response.Body)
    fmt.Println(string(body))
}
)";

// The table is a function-local static, built once on the first call and shared by every later
// lookup. Keys must match exactly, case included, so "python" finds nothing while "Python" does.
const QHash<QString, const char *> &programs()
{
    static const QHash<QString, const char *> table{
        {QStringLiteral("Shell"), shellProgram},
        {QStringLiteral("Node.js"), nodeProgram},
        {QStringLiteral("Java"), javaProgram},
        {QStringLiteral("C#"), csharpProgram},
        {QStringLiteral("VB"), vbProgram},
        {QStringLiteral("PHP"), phpProgram},
        {QStringLiteral("Python"), pythonProgram},
        {QStringLiteral("Ruby"), rubyProgram},
        {QStringLiteral("Perl"), perlProgram},
        {QStringLiteral("Go"), goProgram},
    };
    // Each value points at one of the raw strings above; program() copies it into a QString, and
    // the table itself never changes after it is built.
    return table;
}

// Only the characters the rich-text view would read as markup; quotes stay readable in the log.
QString escapeMarkup(const QString &text)
{
    // The extra 16 characters cover a few escapes without reallocating; longer output simply grows
    // the string.
    QString out;
    out.reserve(text.size() + 16);
    // A single pass over the input means the entities it writes are never scanned again, so "&"
    // becomes "&amp;" once and is not escaped twice; "a<b & c" becomes "a&lt;b &amp; c".
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

QString IntegrationExamples::echoUrl()
{
    // The same address that every sample program fetches, so a caller can show the user what a
    // successful run should print.
    return QStringLiteral("https://api.ipify.org");
}

QStringList IntegrationExamples::keys()
{
    // The same names as the table in programs(), in the order they are shown; a name listed here
    // but absent from the table would make program() return an empty string.
    return {QStringLiteral("Shell"), QStringLiteral("Node.js"), QStringLiteral("Java"), QStringLiteral("C#"),
        QStringLiteral("VB"), QStringLiteral("PHP"), QStringLiteral("Python"), QStringLiteral("Ruby"),
        QStringLiteral("Perl"), QStringLiteral("Go")};
}

QString IntegrationExamples::program(const QString &key)
{
    const auto it = programs().constFind(key);
    // An unknown key gives a null QString rather than failing, and the wrappers then produce an
    // empty code block between the tags.
    return it == programs().constEnd() ? QString() : QString::fromUtf8(it.value());
}

QString IntegrationExamples::openingTag()
{
    // The style is inline because the text goes straight into a rich-text view; this tag is never
    // escaped, only the program text between the tags is.
    return QStringLiteral("<pre><code style=\"background-color: white; color: rgb(42, 43, 50); font-family: "
                          "'Microsoft YaHei';\">");
}

QString IntegrationExamples::closingTag()
{
    return QStringLiteral("</code></pre>");
}

QString IntegrationExamples::wrapped(const QString &key)
{
    // Escaping happens after the text is looked up and before it is wrapped, so the markup added
    // here stays markup while the program's own "<" and "&" show literally.
    return openingTag() + escapeMarkup(program(key)) + closingTag();
}

QString IntegrationExamples::program(const QString &key, int port)
{
    // The port overload starts from the same stored text and changes nothing else, so the wrapped
    // and unwrapped forms stay consistent.
    QString text = program(key);
    // The default port appears only in the endpoint, whether written host:port or as two arguments.
    if (port > 0 && port <= 65535)
        text.replace(QString::number(defaultPort()), QString::number(port));
    return text;
}

QString IntegrationExamples::wrapped(const QString &key, int port)
{
    // The port is substituted before escaping; the digits contain no markup characters, so the
    // order makes no difference to the result.
    return openingTag() + escapeMarkup(program(key, port)) + closingTag();
}
