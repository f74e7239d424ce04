#include "remoteservice.h"

#include "formdata.h"
#include "gateway/ipecho.h"
#include "passwordencoder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

using nlohmann::json;

namespace
{

std::mutex logMutex;

void logLine(const std::string &line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

using Fields = std::map<std::string, std::string>;

// Header that keeps the original content type of a form body once it has been hidden from the library.
const char *formTypeHeader = "X-Oru-Form-Content-Type";

const std::string tooManyFields = "Too many form fields (at most " + std::to_string(FormData::maxFields) + ")";

// The form fields of a request: multipart (read here) or url-encoded and the query (read by the library).
// Nothing when a multipart body is malformed or a form has too many fields; problem then says which.
std::optional<Fields> readForm(const httplib::Request &request, std::string *problem)
{
    *problem = "Malformed form data";
    if (request.params.size() > FormData::maxFields) {
        *problem = tooManyFields;
        return std::nullopt;
    }
    Fields fields;
    for (const auto &[name, value] : request.params)
        fields.emplace(name, value);
    if (!request.has_header(formTypeHeader))
        return fields;
    const auto boundary = FormData::boundaryOf(request.get_header_value(formTypeHeader));
    if (!boundary)
        return std::nullopt;
    bool tooMany = false;
    auto parsed = FormData::parse(request.body, *boundary, &tooMany);
    if (tooMany)
        *problem = tooManyFields;
    return parsed;
}

std::optional<std::string> field(const Fields &fields, const std::string &name)
{
    const auto it = fields.find(name);
    return it != fields.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

void reply(httplib::Response &response, const httplib::Request &request, int code, const std::string &msg,
    json retData = nullptr)
{
    json envelope = {{"code", code}, {"msg", msg}};
    if (!retData.is_null())
        envelope["ret_data"] = std::move(retData);
    // Failures travel as HTTP 200 too: the client reads the envelope only from a successful HTTP reply.
    response.status = 200;
    response.set_content(envelope.dump(), "application/json; charset=utf-8");
    logLine(request.method + " " + request.path + " -> code " + std::to_string(code)
        + (msg.empty() ? "" : " (" + msg + ")"));
}

// A body beyond the limit, or one of unknown length, is answered with an envelope before it is read; the
// connection then closes, since the unread body cannot be told from the next request.
bool refuseBody(const httplib::Request &request, httplib::Response &response)
{
    std::string encoding = request.get_header_value("Transfer-Encoding");
    std::transform(
        encoding.begin(), encoding.end(), encoding.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool chunked = encoding.find("chunked") != std::string::npos;
    const std::string lengthText = request.get_header_value("Content-Length");
    const bool lengthOk = lengthText.size() <= 18 && lengthText.find_first_not_of("0123456789") == std::string::npos;
    const bool tooLarge = !lengthOk || (!lengthText.empty() && std::stoull(lengthText) > RemoteService::maxBodyBytes);
    if (!chunked && !tooLarge)
        return false;
    response.status = chunked ? 411 : 413;
    const std::string msg = chunked
        ? std::string("Send the request body with a Content-Length")
        : "The request body is too large (at most " + std::to_string(RemoteService::maxBodyBytes / 1024) + " KiB)";
    json envelope = {{"code", RemoteService::BadRequest}, {"msg", msg}};
    response.set_header("Connection", "close");
    response.set_content(envelope.dump(), "application/json; charset=utf-8");
    logLine(request.method + " " + request.path + " -> HTTP " + std::to_string(response.status) + " (" + msg + ")");
    return true;
}

const char *pricingPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>ORU Proxy - Pricing</title>
<style>body{font-family:sans-serif;margin:40px;color:#333}table{border-collapse:collapse}
td,th{border:1px solid #ccc;padding:8px 16px;text-align:left}</style></head>
<body><h1>Recharge your traffic</h1>
<p>This page belongs to the local stand-in service. Balances are set in its accounts file.</p>
<table><tr><th>Plan</th><th>Traffic</th><th>Price</th></tr>
<tr><td>Starter</td><td>5 GB</td><td>$15</td></tr>
<tr><td>Business</td><td>50 GB</td><td>$120</td></tr>
<tr><td>Enterprise</td><td>500 GB</td><td>$900</td></tr></table>
</body></html>
)";

} // namespace

RemoteService::RemoteService(AccountStore &accounts, const Catalogue &catalogue, const ExitTable &exits)
    : accounts(accounts)
    , catalogue(catalogue)
    , exits(exits)
{
}

void RemoteService::install(httplib::Server &server)
{
    server.set_payload_max_length(maxBodyBytes);
    server.set_read_timeout(readTimeoutSeconds, 0);
    server.set_write_timeout(readTimeoutSeconds, 0);
    server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    // One request per connection: after a refused body the library would read what follows of it as further
    // requests, and it keeps a line without an end in memory whatever its length.
    server.set_keep_alive_max_count(1);
    // The library rejects a multipart body without parts, which is what a form without fields looks like
    // (sign-out, the country list). Form bodies are therefore read raw and parsed here: the content type is
    // moved aside before the library reads the body. The request object is the server's own, mutable one.
    server.set_pre_routing_handler([](const httplib::Request &q, httplib::Response &r) {
        // Runs before the body is read: a body that could be too large is refused without reading it.
        if (refuseBody(q, r))
            return httplib::Server::HandlerResponse::Handled;
        if (FormData::boundaryOf(q.get_header_value("Content-Type"))) {
            auto &request = const_cast<httplib::Request &>(q);
            const std::string type = q.get_header_value("Content-Type");
            request.headers.erase("Content-Type");
            request.headers.emplace(formTypeHeader, type);
            request.headers.emplace("Content-Type", "application/octet-stream");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post("/api/login", [this](const httplib::Request &q, httplib::Response &r) { signIn(q, r); });
    server.Post("/api/logout", [this](const httplib::Request &q, httplib::Response &r) { signOut(q, r); });
    server.Post("/get_all_area_all", [this](const httplib::Request &q, httplib::Response &r) { areas(q, r); });
    server.Get("/pricing",
        [](const httplib::Request &, httplib::Response &r) { r.set_content(pricingPage, "text/html; charset=utf-8"); });
    server.Get("/ip", [this](const httplib::Request &q, httplib::Response &r) {
        r.set_content(ipEchoReply(exits, q.remote_addr) + "\n", "application/json");
    });
    server.set_error_handler([](const httplib::Request &q, httplib::Response &r) {
        if (!r.body.empty())
            return;
        const bool known = q.path == "/api/login" || q.path == "/api/logout" || q.path == "/get_all_area_all";
        std::string msg;
        if (r.status == 404)
            msg = known ? "Use POST for " + q.path : "No such endpoint: " + q.path;
        else if (r.status == 400)
            msg = "Malformed request";
        else if (r.status == 413)
            msg = "The request body is too large (at most " + std::to_string(maxBodyBytes / 1024) + " KiB)";
        else
            msg = "Request failed with HTTP status " + std::to_string(r.status);
        json envelope = {{"code", r.status == 404 ? NotFound : BadRequest}, {"msg", msg}};
        r.set_content(envelope.dump(), "application/json; charset=utf-8");
        logLine(q.method + " " + q.path + " -> HTTP " + std::to_string(r.status));
    });
}

void RemoteService::signIn(const httplib::Request &request, httplib::Response &response)
{
    std::string problem;
    const auto form = readForm(request, &problem);
    if (!form)
        return reply(response, request, BadRequest, problem);
    const auto login = field(*form, "username");
    const auto password = field(*form, "password");
    if (!login || login->empty())
        return reply(response, request, BadRequest, "Please enter your e-mail address");
    if (!password || password->empty())
        return reply(response, request, BadRequest, "Please enter your password");

    const auto account = accounts.authenticate(*login, *password);
    if (!account)
        return reply(response, request, WrongCredentials, "Incorrect account or password");

    const std::string sessionId = accounts.openSession(account->userName);
    json data = {
        {"session_id", sessionId},
        {"info",
            {{"username", account->userName}, {"pwd", PasswordEncoding::encodePassword(account->password)},
                {"email", account->email}}},
        {"proxy_domain",
            {{"common_continent", poolHost(0)}, {"de_continent", poolHost(1)}, {"sg_continent", poolHost(2)},
                {"us_continent", poolHost(3)}}},
        {"pay_desk_url", baseUrl + "/pricing"},
    };
    // Whole amounts go out as integers; fractions stay numbers with a fraction.
    if (account->balance == std::trunc(account->balance) && std::abs(account->balance) < 1e15)
        data["balance"] = static_cast<long long>(account->balance);
    else
        data["balance"] = account->balance;
    reply(response, request, SignInOk, "", std::move(data));
}

void RemoteService::signOut(const httplib::Request &request, httplib::Response &response)
{
    const std::string sessionId = request.get_header_value("session-id");
    if (sessionId.empty())
        return reply(response, request, NotSignedIn, "Not signed in");
    if (!accounts.closeSession(sessionId))
        return reply(response, request, NotSignedIn, "Your session has expired; please sign in again");
    reply(response, request, Ok, "");
}

void RemoteService::areas(const httplib::Request &request, httplib::Response &response)
{
    std::string problem;
    const auto form = readForm(request, &problem);
    if (!form)
        return reply(response, request, BadRequest, problem);
    const auto country = field(*form, "cache_key");
    if (!country)
        return reply(response, request, Ok, "", catalogue.countries());
    if (country->empty())
        return reply(response, request, BadRequest, "No country given");
    auto states = catalogue.statesOf(*country);
    if (!states)
        return reply(response, request, UnknownCountry, "Unknown country: " + *country);
    reply(response, request, Ok, "", std::move(*states));
}
