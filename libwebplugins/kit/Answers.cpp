// The shared status answers. Texts of product codes come from the
// status-code tables; the older codes without a product text are spelled
// here, once.

#include "libwebplugins/kit/Answers.h"

#include <cstdlib>

#include "libjsonkeys/JsonConstants.h"
#include "libjsonkeys/StatusCodeTexts.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libwebplugins/kit/BodyReader.h"

namespace plugins {
namespace answers {

namespace JC = constants::JsonConstants;

namespace {

// The texts below go to clients word for word, so any edit to a spelling or a full stop here
// changes the answer a client reads.
const char* const REPOSITORY_NOT_INITIALIZED = "Repository Not Initialized";
const char* const INSUFFICIENT_PERMISSION = "User does not posses sufficient permission to perform this Operation.";
const char* const INVALID_URI_PARAMETER = "Invalid URI Parameter";
const char* const INVALID_QUERY_PARAMETER = "Invalid Query Parameter";
const long long INVALID_QUERY_PARAMETER_CODE = 5003;
const char* const ENERGY_PACK_NOT_PRESENT = "Energy Pack Not Present";
const char* const INVALID_INPUT = "Invalid Input";
const char* const SUB_REQUEST_FAILED = "Failure";
const char* const UNINTERRUPTED_NOT_SUPPORTED = "Uninterrupted erase is not supported for the requested erase type.";
// This text and the next two are all sent with code 5051, so a client can tell a refused clear,
// state change or erase apart by the text alone.
const char* const OS_DRIVE_IN_CONFIGURATION =
    "The configuration contains atleast one OS drive. Configuration cannot be cleared";
const char* const OS_DRIVE_NOT_UNCONFIGURED = "This is an OS Drive. Device cannot be changed to Unconfigured Good";
const char* const OS_DRIVE_NOT_ERASED = "This is an OS Drive. Erase cannot be performed";
const char* const BOOT_PARTITION_ON_LOGICAL_DRIVE =
    "Operation is not allowed because one or more Logical Drive(s) has an OS / FS / Unknown Boot partition(cannot be "
    "read).";

}  // namespace

// Builds a one-entry array and assigns it over whatever "status" held, so earlier entries and any
// text additionalInfo put behind them are lost. Most answers below start here, which is why their
// details are added after this call and not before it.
void setStatus(json::Object& response, long long code, const std::string& description)
{
    json::Object entry;
    entry[JC::CODE] = code;
    entry[JC::DESC] = description;
    json::Array entries;
    entries.Insert(entry);
    response[JC::STATUS] = entries;
}

// Inserts behind the existing entries, where setStatus would drop them. The first entry, the one
// additionalInfo and saysNothing look at, stays the same unless the list was empty.
void addStatus(json::Object& response, long long code, const std::string& description)
{
    json::Object entry;
    entry["code"] = code;
    entry["description"] = description;
    json::Array& status = response["status"];
    status.Insert(entry);
}

// Rewrites the first entry's description in place, so a status must have been set before. A second
// call appends a second " Additional Info: " behind the first. With "Invalid URI Parameter" and
// the text "name", the description becomes "Invalid URI Parameter Additional Info: name".
void additionalInfo(json::Object& response, const std::string& text)
{
    if (text.empty()) return;
    json::Array& status = response["status"];
    // With no first entry, or one that is no object, there is no description to extend, and the
    // text is dropped silently.
    if (status.Size() == 0 || !status[0].is<json::Object>()) return;
    json::Object& first = status[0];
    json::String& description = first["description"];
    description = json::String(description.Value() + " Additional Info: " + text);
}

// Replaces entry 0 alone, unlike setStatus, so that failures noted behind it survive. The
// description is looked up from the code and the request's URI, and no HTTP status is returned
// because the request goes on.
void productCodeFirst(json::Object& response, unsigned int productCode, const std::string& requestUri)
{
    json::Object entry;
    entry[JC::CODE] = static_cast<double>(productCode);
    entry[JC::DESC] = ZaltraStatusCode::getZaltraStatusDesc(productCode, requestUri);
    json::Array& entries = response[JC::STATUS];
    entries[0] = entry;
}

// The code constant is text, so atoi turns it into a number before it is stored. saysNothing
// counts an entry as a success only when its code is of the JSON number type and equals 0.
Status success(json::Object& response, Status http)
{
    setStatus(response, std::atoi(JC::SUCCESS_CODE), JC::SUCCESS);
    return http;
}

Status failure(json::Object& response, Status http)
{
    setStatus(response, std::atoi(JC::FAILURE_CODE), JC::FAILURE);
    return http;
}

Status noSuchDevice(json::Object& response, Status http)
{
    // The firmware status of a device that does not exist.
    setStatus(response, 12, JC::FAILURE);
    return http;
}

// The base of the refusals that name a member or a limit: they call this first, keep the returned
// status, and then extend the entry with additionalInfo. The reverse order would lose the detail,
// as setStatus replaces the whole list.
Status schemaValidation(json::Object& response, Status http)
{
    setStatus(response, SCHEMA_VALIDATION_CODE, StatusCodeTexts::productText(SCHEMA_VALIDATION_CODE));
    return http;
}

Status repositoryNotInitialized(json::Object& response)
{
    setStatus(response, REPOSITORY_NOT_INITIALIZED_CODE, REPOSITORY_NOT_INITIALIZED);
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

Status insufficientPermission(json::Object& response)
{
    setStatus(response, INSUFFICIENT_PERMISSION_CODE, INSUFFICIENT_PERMISSION);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_FORBIDDEN;
}

Status osDriveInConfiguration(json::Object& response)
{
    setStatus(response, OS_DRIVE_IN_CONFIGURATION_CODE, OS_DRIVE_IN_CONFIGURATION);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status osDriveNotUnconfigured(json::Object& response)
{
    setStatus(response, OS_DRIVE_IN_CONFIGURATION_CODE, OS_DRIVE_NOT_UNCONFIGURED);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status osDriveNotErased(json::Object& response)
{
    setStatus(response, OS_DRIVE_IN_CONFIGURATION_CODE, OS_DRIVE_NOT_ERASED);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status bootPartitionOnLogicalDrive(json::Object& response)
{
    return invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, BOOT_PARTITION_ON_LOGICAL_DRIVE);
}

// An empty description stands for "none given" and becomes the general failure text, so a caller
// cannot send an empty description through here.
Status invalidId(json::Object& response, Status http, const std::string& description)
{
    setStatus(response, INVALID_ID_CODE, description.empty() ? JC::FAILURE : description);
    return http;
}

// Writes the same entry as invalidAction, but lets the caller choose the HTTP status.
Status actionNotTaken(json::Object& response, Status http)
{
    return invalidId(response, http, JC::INVALID_ACTION);
}

// The status-code layer fills the response itself here, from the product code and the URI.
// elementNotFound uses the same product code but composes its text here from the element's name,
// so the two differ in wording and not in code.
Status notFound(json::Object& response, const std::string& requestUri, Status http)
{
    ZaltraStatusCode::getCollectiveStatusDesc(ELEMENT_NOT_FOUND_CODE, NO_LOWER_CODE, response, requestUri);
    return http;
}

Status missingParameters(json::Object& response, Status http)
{
    setStatus(response, MISSING_PARAMETERS_CODE, StatusCodeTexts::productText(MISSING_PARAMETERS_CODE));
    return http;
}

Status elementNotFound(json::Object& response, const std::string& element, Status http)
{
    setStatus(response, ELEMENT_NOT_FOUND_CODE,
              std::string(StatusCodeTexts::productText(ELEMENT_NOT_FOUND_CODE)) + " Element Details : " + element);
    return http;
}

Status elementMissing(json::Object& response, const std::string& element, Status http)
{
    setStatus(response, ELEMENT_MISSING_CODE,
              std::string(StatusCodeTexts::productText(ELEMENT_MISSING_CODE)) + " Element Details : " + element);
    return http;
}

Status maximumLimitReached(json::Object& response, const std::string& element, Status http)
{
    setStatus(response, MAXIMUM_LIMIT_CODE,
              std::string(StatusCodeTexts::productText(MAXIMUM_LIMIT_CODE)) + " Element Details : " + element);
    return http;
}

Status physicalDevicesFailed(json::Object& response)
{
    setStatus(response, PHYSICAL_DEVICES_FAILED_CODE, "Error while processing Physical Devices Plugin");
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

Status invalidInput(json::Object& response)
{
    setStatus(response, 2, INVALID_INPUT);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

// Shares code 5002 with notASubRequest and noRoute. Only the additional text separates the three,
// so it has to follow setStatus in each.
Status notServedToClients(json::Object& response)
{
    setStatus(response, INVALID_URI_PARAMETER_CODE, INVALID_URI_PARAMETER);
    additionalInfo(response, "The route serves the server's own requests only.");
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status notASubRequest(json::Object& response)
{
    setStatus(response, INVALID_URI_PARAMETER_CODE, INVALID_URI_PARAMETER);
    additionalInfo(response, "A batch or a schedule is not taken as a sub-request.");
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status noRoute(json::Object& response)
{
    setStatus(response, INVALID_URI_PARAMETER_CODE, INVALID_URI_PARAMETER);
    additionalInfo(response, "No route serves the request's verb and path (405).");
    return http::HTTPCommand::HTTP_CLIENT_ERROR_METHOD_NOT_ALLOWED;
}

// Sorts the exception by its message text, since its type does not tell the cases apart. "Object
// member not found: action" starts with the 25-character prefix, so the rest, "action", goes to
// memberAbsent. The other two messages must match exactly. Any wording not known here still gets a
// 400, with the general sentence about the request's shape, so a changed message in the JSON layer
// costs detail but not the answer.
Status requestNotRead(json::Object& response, const json::Exception& e)
{
    // The texts the JSON layer throws: a const look-up of a member that is
    // not there names it; a cast and an index do not know the member.
    // Never destroyed, as every table a request reads: its thread may still
    // run while the process exits.
    static const std::string& MISSING = *new std::string("Object member not found: ");
    const std::string text = e.what();
    std::string missed;
    // A message shorter than the prefix compares unequal, so substr runs only when the whole
    // prefix is there.
    if (text.compare(0, MISSING.size(), MISSING) == 0)
        return memberAbsent(response, text.substr(MISSING.size()));
    if (text == "Bad cast")
        missed = "A member of the request is of another type than the route takes.";
    else if (text == "Array out of bounds")
        missed = "A list of the request holds fewer entries than the route takes.";
    else
        missed = "The request is not of the shape the route takes.";
    const Status http = schemaValidation(response);
    additionalInfo(response, missed);
    return http;
}

// Both counts are reported as given and not compared here; the caller decides that the body is
// short.
Status bodyShort(json::Object& response, std::size_t received, long long announced)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "The body ended after " + std::to_string(received) + " of the " + std::to_string(announced) +
                                 " bytes its request announced (CONTENT_LENGTH).");
    return http;
}

Status requestNotServed(json::Object& response) { return invalidInput(response); }

// Only adds to an entry that is already there. The callers set a status first, or the name would
// be dropped by additionalInfo. The flag chooses between "of the type the route takes" and plain
// absence.
void nameMember(json::Object& response, const std::string& member, bool present)
{
    additionalInfo(response, present ? "The request has no member \"" + member + "\" of the type the route takes."
                                     : "The request has no member \"" + member + "\".");
}

Status memberNotTaken(json::Object& response, const std::string& member)
{
    const Status http = schemaValidation(response);
    nameMember(response, member, true);
    return http;
}

Status memberAbsent(json::Object& response, const std::string& member)
{
    const Status http = schemaValidation(response);
    nameMember(response, member, false);
    return http;
}

// `present` is what the typed read found out: true means the member exists but has another type,
// so a client is not told that a member it did send is missing.
Status memberNotRead(json::Object& response, const std::string& member, bool present)
{
    return present ? memberNotTaken(response, member) : memberAbsent(response, member);
}

Status downloadNotOffered(json::Object& response)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "No file of this name is offered for download; a report's file is served once.");
    return http;
}

Status memberValueNotTaken(json::Object& response, const std::string& member)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "The member \"" + member + "\" holds a value the route does not take.");
    return http;
}

// The reason is placed between ": " and a closing full stop, so callers pass it without one of its
// own. limitPassed treats its reason the same way.
Status memberValueNotTaken(json::Object& response, const std::string& member, const std::string& why)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "The member \"" + member + "\" holds a value the route does not take: " + why + ".");
    return http;
}

Status limitPassed(json::Object& response, const std::string& limit, const std::string& why)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "The request would pass the controller's limit \"" + limit + "\": " + why + ".");
    return http;
}

Status memberNamesOtherControllersDrive(json::Object& response, const std::string& member)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "The member \"" + member + "\" names a drive of another controller.");
    return http;
}

Status driveNotFree(json::Object& response, const std::string& drive)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "Physical drive " + drive +
                                 " is not free for a new drive group: it is in use or holds a foreign configuration.");
    return http;
}

Status memberNotChangeable(json::Object& response, const std::string& member)
{
    const Status http = schemaValidation(response);
    additionalInfo(response, "The member \"" + member + "\" names a property the drive does not let change.");
    return http;
}

// Lists what the route would change beside what the request held, so that a misspelt member name
// shows up in the answer.
Status nothingToChange(json::Object& response, const std::vector<std::string>& changed, const json::Object& request)
{
    // Puts each name in quotes with commas between: `out` is empty only for the first name, which
    // therefore gets no comma. For name and setting the result is "name", "setting". An empty list
    // gives an empty string, which is why an empty request is worded separately below.
    const auto quoted = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& name : names) out += (out.empty() ? "\"" : ", \"") + name + "\"";
        return out;
    };
    std::vector<std::string> held;
    // Only the member names are collected. The values a client sent are not repeated in the
    // answer.
    for (const json::Object::Member& m : request) held.push_back(m.name);
    const Status http = schemaValidation(response);
    additionalInfo(response, "The request holds none of the members the route changes (" + quoted(changed) + "); it holds " +
                                 (held.empty() ? std::string("no member") : quoted(held)) + ".");
    return http;
}

// Has the code of failure() but its own text, "Failure" with a capital, so the two are not
// interchangeable for a client that compares texts.
Status subRequestFailed(json::Object& response)
{
    setStatus(response, std::atoi(JC::FAILURE_CODE), SUB_REQUEST_FAILED);
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

Status osDriveNotDeleted(json::Object& response)
{
    // The two adjoining pieces leave two spaces before DELETE. notAllowedFor keeps the same
    // spacing, while configurationAdditionRefused has a single space.
    setStatus(response, INVALID_ID_CODE,
              std::string(StatusCodeTexts::productText(INVALID_ID_CODE)) + " Operation Details : " + " DELETE");
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status maximumLogicalDrivesPresent(json::Object& response, const std::string& requestUri)
{
    ZaltraStatusCode::getCollectiveStatusDesc(MAXIMUM_LDS_PRESENT_CODE, NO_LOWER_CODE, response, requestUri);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status noRoomForLogicalDrives(json::Object& response, const std::string& requestUri)
{
    ZaltraStatusCode::getCollectiveStatusDesc(MAXIMUM_ARRAYS_CODE, NO_LOWER_CODE, response, requestUri);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status invalidUriParameter(json::Object& response, Status http)
{
    setStatus(response, INVALID_URI_PARAMETER_CODE, INVALID_URI_PARAMETER);
    return http;
}

// The caller's text is appended as it is, without a sentence or quotes around it, unlike in the
// answers built on schemaValidation.
Status invalidUriParameterOf(json::Object& response, const std::string& member)
{
    const Status http = invalidUriParameter(response);
    additionalInfo(response, member);
    return http;
}

// The hint is joined to the description directly and not through additionalInfo, so the words
// "Additional Info:" do not appear in this answer.
Status importOnly(json::Object& response)
{
    setStatus(response, INVALID_URI_PARAMETER_CODE, std::string(INVALID_URI_PARAMETER) + ". " + JC::FOREIGN_IMPORT_ONLY);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

// All kinds share code 5002 and differ in the requirement quoted. The last branch takes every
// value other than KEY_ID and KEY, so a kind added to SecurityText would get the passphrase text
// until it has a branch here.
Status invalidSecurityText(json::Object& response, SecurityText text)
{
    static const char* const KEY_ID_TEXT =
        "The security key identifier contains an invalid character. Only printable characters except space are "
        "considered as valid characters.";
    static const char* const KEY_TEXT =
        "The security key entered does not meet the requirements. The security key is case-sensitive. It must be "
        "between 8 and 32 characters; and contains at least one number, one lowercase and one uppercase letter, and "
        "one special character (e.g., <>@+). Only printable characters are considered as valid characters. Enter a "
        "security key that meets these requirements.";
    static const char* const PASSPHRASE_TEXT =
        "The passphrase entered does not meet the requirements.The passphrase is case sensitive. It must be between 8 "
        "and 32 characters; and contains at least one number, one lowercase and one uppercase letter, and one special "
        "character (e.g., <>@+), with no spaces. Only printable characters except space are considered as valid "
        "characters.Enter a passphrase that meets these requirements.";
    setStatus(response, INVALID_URI_PARAMETER_CODE,
              text == SecurityText::KEY_ID ? KEY_ID_TEXT : text == SecurityText::KEY ? KEY_TEXT : PASSPHRASE_TEXT);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status uninterruptedNotSupported(json::Object& response)
{
    setStatus(response, INVALID_URI_PARAMETER_CODE, UNINTERRUPTED_NOT_SUPPORTED);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status invalidQueryParameter(json::Object& response, Status http)
{
    setStatus(response, INVALID_QUERY_PARAMETER_CODE, INVALID_QUERY_PARAMETER);
    return http;
}

Status energyPackNotPresent(json::Object& response)
{
    setStatus(response, ENERGY_PACK_NOT_PRESENT_CODE, ENERGY_PACK_NOT_PRESENT);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
}

Status operationFailed(json::Object& response)
{
    setStatus(response, OPERATION_FAILED_CODE, StatusCodeTexts::productText(OPERATION_FAILED_CODE));
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

Status invalidAction(json::Object& response)
{
    setStatus(response, INVALID_ID_CODE, JC::INVALID_ACTION);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

// Code 69637 serves several refusals. This one takes the product table's text and defaults to 500,
// operationNotAllowed sends the same entry with 400 as its default, and invalidAction uses the
// separate INVALID_ACTION text.
Status operationNotSupported(json::Object& response, Status http)
{
    setStatus(response, INVALID_ID_CODE, StatusCodeTexts::productText(INVALID_ID_CODE));
    return http;
}

// Uses the code of operationFailed with a text of its own, so the text is what tells an empty log
// from another failed operation.
Status ttyLogEmpty(json::Object& response)
{
    setStatus(response, OPERATION_FAILED_CODE, "TTY log data is empty or not available");
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

Status resourceReservation(json::Object& response)
{
    setStatus(response, RESOURCE_RESERVATION_CODE, StatusCodeTexts::productText(RESOURCE_RESERVATION_CODE));
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status controllerBusy(json::Object& response)
{
    setStatus(response, BUSY_CODE, StatusCodeTexts::productText(BUSY_CODE));
    return http::HTTPCommand::HTTP_SERVER_ERROR_SERVICE_UNAVAILABLE;
}

// The slot's status is handed on as unsigned. A negative value keeps its bit pattern and turns
// into a large number: with a 32-bit int, -1 becomes 4294967295.
Status commandFailure(json::Object& response, unsigned int productCode, int slotStatus, const std::string& requestUri)
{
    ZaltraStatusCode::getCollectiveStatusDesc(productCode, static_cast<unsigned int>(slotStatus), response, requestUri);
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

Status pluginException(json::Object& response, const utils::PluginException& e)
{
    utils::formatted_log_t(ERROR, "%1%") % e.what();
    setStatus(response, e.getErrorStatusCode(), e.getErrorStatusMessage());
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

Status inputException(json::Object& response, const utils::InputException& e, Status http)
{
    // The level follows the status that is sent: 400 or 404 is below 500 and logs at Debug, while
    // 500 and above logs as an error. A route that passes its own status to exceptionsAnswered
    // therefore also changes how loud the log is.
    utils::formatted_log_t(http >= http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL ? ERROR : DEBUG, "%1%") % e.what();
    setStatus(response, e.getErrorStatusCode(), e.getErrorStatusMessage());
    return http;
}

namespace {

// Puts the first entry of `fresh` in place of the response's first and leaves the entries behind
// it alone. `fresh` must already hold an entry; the callers get one by running an answer function
// on a scratch object.
void replaceFirst(json::Object& response, json::Object& fresh)
{
    json::Array& entries = response[JC::STATUS];
    const json::Array& entry = fresh[JC::STATUS];
    // Without entries there is no position 0 to overwrite, so the whole one-entry list is taken
    // over instead.
    if (entries.Empty())
        entries = entry;
    else
        entries[0] = entry[0];
}

}  // namespace

// The failure is written to a scratch object first. Calling failure() on the response itself would
// go through setStatus and wipe the entries behind the first.
Status failureOverFirst(json::Object& response)
{
    json::Object fresh;
    const Status http = failure(fresh);
    replaceFirst(response, fresh);
    return http;
}

namespace {

// Whether the answer says nothing of why it was refused.
bool saysNothing(const json::Object& response)
{
    // True for an empty object, for an empty status list, and for a first entry whose code is the
    // number 0, since a success entry explains no refusal. Each element's type is checked before
    // it is converted, because a conversion to the wrong type would throw.
    if (response.Empty()) return true;
    auto status = response.Find(JC::STATUS);
    // A body with members but no status list is a shape of the route's own, so it counts as saying
    // something and is left untouched by the callers.
    if (status == response.End() || status->element.type() != json::Type::Array) return false;
    const json::Array& entries = status->element;
    if (entries.Size() == 0) return true;
    if (entries[0].type() != json::Type::Object) return false;
    const json::Object& first = entries[0];
    auto code = first.Find(JC::CODE);
    // A missing code, or one held as text, is not taken for a success, so such an entry is kept.
    return code != first.End() && code->element.type() == json::Type::Number &&
           static_cast<const json::Number&>(code->element).Value() == 0;
}

}  // namespace

// Works on the finished answer and leaves the HTTP status as it is. A 403 whose list starts with
// code 0 gets the 5059 entry in that place, while a 403 that already starts with 5051 stays as
// written. Statuses other than 400 and 403 return at once, so a 404 or 500 is not given an entry
// here.
void nameBareRefusal(json::Object& response, Status http)
{
    const bool forbidden = http == http::HTTPCommand::HTTP_CLIENT_ERROR_FORBIDDEN;
    const bool refusal = forbidden || http == http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    if (!refusal) return;
    if (!saysNothing(response)) return;
    json::Object fresh;
    // The status these calls return is ignored, because the caller has already settled it in
    // `http`.
    if (forbidden)
        insufficientPermission(fresh);
    else
        invalidInput(fresh);
    replaceFirst(response, fresh);
}

// Leaves alone a response in which the handler had already given a reason before the exception.
// Otherwise the entry comes from the exception's type, and the caller remains in charge of the
// HTTP status.
void nameLeftRequest(json::Object& response, const std::exception& e)
{
    if (!saysNothing(response)) return;
    json::Object fresh;
    const json::Exception* read = dynamic_cast<const json::Exception*>(&e);
    // A ParseException is also a json::Exception, so it has to be excluded explicitly. Otherwise
    // text that failed to parse would be described to the client as a wrongly shaped request.
    if (read != nullptr && dynamic_cast<const json::ParseException*>(&e) == nullptr)
        requestNotRead(fresh, *read);
    else
        requestNotServed(fresh);
    replaceFirst(response, fresh);
}

// Uses the same test as nameLeftRequest to recognise a strict read that failed, so a change to one
// belongs in the other too. `failure` is returned for everything that is not the client's doing,
// parse errors included.
log_level_t logLevelOf(const std::exception& e, log_level_t failure)
{
    if (dynamic_cast<const body::Malformed*>(&e) != nullptr) return DEBUG;
    if (dynamic_cast<const json::Exception*>(&e) != nullptr && dynamic_cast<const json::ParseException*>(&e) == nullptr)
        return DEBUG;
    return failure;
}

// Goes through a scratch object for the same reason as failureOverFirst: success() on the response
// would erase the failed reads recorded behind the first entry.
void successFirst(json::Object& response)
{
    json::Object fresh;
    success(fresh);
    replaceFirst(response, fresh);
}

namespace {

// Sets the single entry and returns the status in one step, for the answers below whose code and
// text belong to one route.
Status answered(json::Object& response, long long code, const char* text, Status http)
{
    setStatus(response, code, text);
    return http;
}

const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status INTERNAL = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

}  // namespace

Status noControllerRecord(json::Object& response)
{
    return answered(response, 1, "NULL pointer received during get QX8Controller Info", INTERNAL);
}
Status invalidBodyParameter(json::Object& response)
{
    return answered(response, 5062, "Invalid Request Body Parameter", BAD_REQUEST);
}
// Shares code 5054 with repositoryNotInitialized, so only the description separates the two.
Status internalError(json::Object& response) { return answered(response, 5054, "Internal error occurred", INTERNAL); }
// Takes the schema validation code but not its product text, so it cannot be replaced by
// schemaValidation without changing what the client reads.
Status invalidPowerAction(json::Object& response)
{
    return answered(response, SCHEMA_VALIDATION_CODE, "Invalid power control action specified.", BAD_REQUEST);
}
Status insufficientVirtualDriveSize(json::Object& response)
{
    return answered(response, 2, "Invalid Input: Insufficient VD size provided as input", BAD_REQUEST);
}
// The wording is that of invalidUriParameter, but the code is 2 and not 5002. Merging the two
// would change the code that clients receive.
Status configurationNotSupported(json::Object& response)
{
    return answered(response, 2, "Invalid URI Parameter", BAD_REQUEST);
}
Status invalidDriveGroupId(json::Object& response)
{
    return answered(response, 5060, "Invalid Drive Group Id", BAD_REQUEST);
}
Status malformedUpload(json::Object& response) { return answered(response, 1, "Malformed request", BAD_REQUEST); }
Status invalidAlertConfiguration(json::Object& response)
{
    return answered(response, 9099, "Invalid Alert Configuration received from Client", INTERNAL);
}

Status configurationAdditionRefused(json::Object& response)
{
    return invalidId(response, BAD_REQUEST,
                     StatusCodeTexts::productText(INVALID_ID_CODE) + std::string(" Operation Details : ") + "NATIVE");
}
// The code comes from the caller, while the text and the named member are fixed here. The detail
// goes in after the entry is set, as in the answers above.
Status insufficientDrivesForLevel(json::Object& response, unsigned int code)
{
    const Status http = answered(response, code, "Error. Insufficient drives for the Raid Level", BAD_REQUEST);
    additionalInfo(response, "The member \"driveGroup.physicalDevices\" lists too few drives for the level.");
    return http;
}
Status noArrayReferenceLeft(json::Object& response, unsigned int code, Status http)
{
    return answered(response, code, "Error. Maximum number array is already configured", http);
}
Status maximumVolumesConfigured(json::Object& response)
{
    return invalidId(response, BAD_REQUEST, "Error. Maximum volume already configured");
}
Status noTargetIdLeft(json::Object& response, const std::string& requestUri)
{
    return creationRefused(response, MAXIMUM_VOLUMES_CODE, requestUri);
}
// The status-code layer composes the entry from the product code, and the second argument is the
// schema validation code, where maximumLogicalDrivesPresent and noRoomForLogicalDrives pass
// NO_LOWER_CODE. noTargetIdLeft is this answer with its product code fixed.
Status creationRefused(json::Object& response, unsigned int productCode, const std::string& requestUri)
{
    ZaltraStatusCode::getCollectiveStatusDesc(productCode, SCHEMA_VALIDATION_CODE, response, requestUri);
    return BAD_REQUEST;
}
Status noEligibleDrives(json::Object& response)
{
    setStatus(response, 5068, "No eligible drives are detected to perform this operation.");
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

Status operationNotAllowed(json::Object& response, Status http)
{
    return invalidId(response, http, StatusCodeTexts::productText(INVALID_ID_CODE));
}
Status invalidInput(json::Object& response, Status http)
{
    // Resolves to the overload with one parameter, so there is no recursion. Its returned 400 is
    // discarded in favour of the caller's status.
    invalidInput(response);
    return http;
}
Status memberDriveUnreadable(json::Object& response)
{
    return answered(response, 1, "Error. Problem getting Pd Info", INTERNAL);
}
Status spareDriveUnreadable(json::Object& response)
{
    return answered(response, 1, "Error fethcing Spare PD information", INTERNAL);
}
Status cacheMemberUnreadable(json::Object& response)
{
    return answered(response, 1, "Problem getting PD Information", INTERNAL);
}

// Answers with 5051, whereas osDriveNotDeleted refuses a deletion with 69637. A client that
// branches on the code sees two different refusals.
Status osDriveDeletionUnconfirmed(json::Object& response)
{
    return answered(response, OS_DRIVE_IN_CONFIGURATION_CODE, "This is an OS Drive. Virtual Drive cannot be deleted",
                    BAD_REQUEST);
}
Status osDriveNotInitialised(json::Object& response)
{
    return answered(response, OS_DRIVE_IN_CONFIGURATION_CODE, "This is an OS Drive. Initialization cannot be performed",
                    BAD_REQUEST);
}
// The separate single space yields two spaces before the operation, matching the text
// osDriveNotDeleted sends for DELETE.
Status notAllowedFor(json::Object& response, const std::string& operation, Status http)
{
    setStatus(response, INVALID_ID_CODE,
              std::string(StatusCodeTexts::productText(INVALID_ID_CODE)) + " Operation Details : " + " " + operation);
    return http;
}
// Names the drive that would be affected, not the one the request asked to grow. With 3, the
// details read "EXPANSION: virtual drive 3 shares its array, which the expansion would grow."
Status growthChangesAnotherDrive(json::Object& response, std::uint32_t other)
{
    setStatus(response, INVALID_ID_CODE,
              std::string(StatusCodeTexts::productText(INVALID_ID_CODE)) + " Operation Details :  EXPANSION: virtual drive " +
                  std::to_string(other) + " shares its array, which the expansion would grow.");
    return BAD_REQUEST;
}
// The code 0x11004 is 69636 in decimal. For element 5 and operation ERASE the text ends in
// "Element Details : 5\Operation : ERASE". The answer is a 500, unlike notAllowedFor, which
// defaults to 400.
Status stateDoesNotSupport(json::Object& response, const std::string& element, const std::string& operation)
{
    // One backslash before "Operation", as clients have always matched it.
    setStatus(response, 0x11004,
              "Current state of the target element does not support the operation. Element Details : " + element +
                  "\\Operation : " + operation);
    return INTERNAL;
}

}  // namespace answers
}  // namespace plugins
