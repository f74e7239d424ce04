#pragma once

#include <QString>

// Why the engine refused a request: a stable code that travels as "reason" beside "code" and "msg", so that a
// client can tell the user in its own words and language instead of reading the English text. The codes are
// part of the local engine API: never rename or reuse one. To add one, see engine/README.md ("Refusals").
namespace Reason
{
// The request as sent
inline constexpr char kBadRequest[] = "bad_request"; // malformed, wrong method or body type
inline constexpr char kTooLarge[] = "too_large"; // head, body or number of fields over their limits
inline constexpr char kFromWebPage[] = "from_web_page"; // what a web page could forge (Host, Origin, …)
inline constexpr char kUnknownPath[] = "unknown_path";
inline constexpr char kBusy[] = "busy"; // an earlier change or too many unread replies hold the engine
inline constexpr char kInternal[] = "internal";

// What the request asks for
inline constexpr char kMissingParameter[] = "missing_parameter";
inline constexpr char kInvalidJson[] = "invalid_json";
inline constexpr char kInvalidRecord[] = "invalid_record"; // a field of the wrong type, a record not an object
inline constexpr char kInvalidZone[] = "invalid_zone";
inline constexpr char kInvalidSessionType[] = "invalid_session_type";
inline constexpr char kInvalidSessionTime[] = "invalid_session_time";
inline constexpr char kInvalidPortCount[] = "invalid_port_count";
inline constexpr char kInvalidRegion[] = "invalid_region";
inline constexpr char kInvalidIndex[] = "invalid_index";
inline constexpr char kNoSuchConfiguration[] = "no_such_configuration";
inline constexpr char kUnusableConfiguration[] = "unusable_configuration";
inline constexpr char kNoFreePorts[] = "no_free_ports";
inline constexpr char kNoIndexLeft[] = "no_index_left";
inline constexpr char kTooFewDescriptors[] = "too_few_descriptors";
// The ports would fit, but not beside the proxy connections open now.
inline constexpr char kDescriptorsHeldByConnections[] = "descriptors_held_by_connections";
inline constexpr char kPortNotServed[] = "port_not_served";
inline constexpr char kInvalidPortTest[] = "invalid_port_test";

// The change was valid but could not be saved; the stored file is as it was
inline constexpr char kSaveNoSpace[] = "save_no_space";
inline constexpr char kSaveFileTooLarge[] = "save_file_too_large";
inline constexpr char kSaveReadOnly[] = "save_read_only";
inline constexpr char kSaveNoPermission[] = "save_no_permission";
inline constexpr char kSaveIoError[] = "save_io_error";
inline constexpr char kSaveFailed[] = "save_failed"; // any other cause; "msg" names it
} // namespace Reason

// A refusal: its reason code and the English text that says what happened. Empty when nothing was refused.
struct Refusal {
    const char *reason = nullptr;
    QString msg;

    bool isEmpty() const { return msg.isEmpty(); }
};
