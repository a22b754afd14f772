#pragma once
// The status answers that every plugin gives, as one set of functions over
// the status-code layer: each writes the response's "status" array and
// returns the HTTP status to answer with, so a handler ends with
//
//   return answers::schemaValidation(response);
//
// No plugin writes these codes or their texts itself.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"

namespace plugins {
namespace answers {

typedef http::HTTPCommand::HTTPStatus_ Status;

// The codes that have no text in the product table.
const unsigned int REPOSITORY_NOT_INITIALIZED_CODE = 5054;
const unsigned int INSUFFICIENT_PERMISSION_CODE = 5059;
const unsigned int INVALID_URI_PARAMETER_CODE = 5002;
const unsigned int ENERGY_PACK_NOT_PRESENT_CODE = 4;
const unsigned int OS_DRIVE_IN_CONFIGURATION_CODE = 5051;
const unsigned int PHYSICAL_DEVICES_FAILED_CODE = 5052;
// The product codes the answers below are made of.
const unsigned int SCHEMA_VALIDATION_CODE = 0x11001;     // 69633
const unsigned int ELEMENT_NOT_FOUND_CODE = 0x11002;     // 69634
const unsigned int ELEMENT_MISSING_CODE = 0x11003;       // 69635
const unsigned int MAXIMUM_LIMIT_CODE = 0x11009;         // 69641
const unsigned int INVALID_ID_CODE = 0x11005;            // 69637
const unsigned int MISSING_PARAMETERS_CODE = 0x11007;    // 69639
const unsigned int BUSY_CODE = 0x11008;                  // 69640
const unsigned int OPERATION_FAILED_CODE = 0x1100F;      // 69647
const unsigned int RESOURCE_RESERVATION_CODE = 0x12001;  // 73729
const unsigned int MAXIMUM_LDS_PRESENT_CODE = 0x12006;   // 73734
const unsigned int MAXIMUM_ARRAYS_CODE = 0x12007;        // 73735
const unsigned int MAXIMUM_VOLUMES_CODE = 0x1200D;       // 73741
const unsigned int SPARE_INFORMATION_CODE = 0x1200E;     // 73742
// The lower code of an answer that has only a product code.
const unsigned int NO_LOWER_CODE = 0x11000;

// "status" [{code, description}] as the only entry; other members of the
// response stay.
void setStatus(json::Object& response, long long code, const std::string& description);
// {code, description} appended to "status" after the entries it has.
void addStatus(json::Object& response, long long code, const std::string& description);
// The first entry's description followed by " Additional Info: " and the
// text, as the failures that carry more than their code read; nothing
// changes for an empty text or an answer without entries.
void additionalInfo(json::Object& response, const std::string& text);

// [{0, "success"}], 200 (or the given status, such as 201).
Status success(json::Object& response, Status http = http::HTTPCommand::HTTP_SUCCESS_OK);
// [{1, "failure"}], 500 (or the given status).
Status failure(json::Object& response, Status http = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
// [{69633, "Schema validation error"}], 400 (some routes answer 404).
Status schemaValidation(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
// [{12, "failure"}], 404: a controller id that names no device.
Status noSuchDevice(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
// [{5054, "Repository Not Initialized"}], 500: the command layer is not
// loaded or serves no command table.
Status repositoryNotInitialized(json::Object& response);
// [{5059, "User does not posses sufficient permission to perform this
// Operation."}], 403.
Status insufficientPermission(json::Object& response);
// [{69637, description}], 400 (or the given status); the description is
// "failure" unless the route gives its own.
Status invalidId(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                 const std::string& description = std::string());
// [{69637, "Operation is either not allowed or not supported"}], 400 (or
// the given status): an action the operation does not take.
Status actionNotTaken(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
// A configuration that is not cleared because a drive of it holds an
// operating system, 400: [{5051, ...}] for an enhanced drive (a single
// physical drive presented as a logical drive), [{69637, ...}] for any
// other logical drive.
Status osDriveInConfiguration(json::Object& response);
Status bootPartitionOnLogicalDrive(json::Object& response);
// A drive that holds an operating system is not made unconfigured good
// without the caller's confirmation, 400: [{5051, "This is an OS Drive.
// Device cannot be changed to Unconfigured Good"}].
Status osDriveNotUnconfigured(json::Object& response);
// The same for an erase: [{5051, "This is an OS Drive. Erase cannot be
// performed"}], 400.
Status osDriveNotErased(json::Object& response);
// [{69634, "Requested element not found in the stack." with the request's
// details}], 404 (or the given status).
Status notFound(json::Object& response, const std::string& requestUri,
                Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
// [{69639, "Element does not contain the expected parameters, so the
// requested operation cannot be performed"}], 400.
Status missingParameters(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
// [{69634, "Requested element not found in the stack. Element Details : "
// and the element's name}], 404 (or the given status).
Status elementNotFound(json::Object& response, const std::string& element,
                       Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
// [{69635, "Requested element is missing from the stack. Element Details
// : " and the element's name}], 500: what the command needs is not all
// there (a foreign configuration that is incomplete).
Status elementMissing(json::Object& response, const std::string& element,
                      Status http = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
// [{69641, "Maximum limit is reached, cannot perform the requested
// operation Element Details : " and the element's name}], 500.
Status maximumLimitReached(json::Object& response, const std::string& element,
                           Status http = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
// [{5052, "Error while processing Physical Devices Plugin"}], 500: a
// drive a descriptor must look at could not be read.
Status physicalDevicesFailed(json::Object& response);
// [{2, "Invalid Input"}], 400: a body that names nothing to act on.
Status invalidInput(json::Object& response);
// [{1, "Failure"}], 500: a request the handler made of another route failed.
Status subRequestFailed(json::Object& response);
// A logical drive that holds an operating system is not deleted, 400:
// [{69637, "Operation is either not allowed or not supported. Operation
// Details :  DELETE"}].
Status osDriveNotDeleted(json::Object& response);
// The controller already holds as many logical drives as it may: [{73734,
// ...}], 400.
Status maximumLogicalDrivesPresent(json::Object& response, const std::string& requestUri);
// The logical drives asked for do not fit the free space: [{73735, "Error.
// Maximum number array is already configured" ...}], 400.
Status noRoomForLogicalDrives(json::Object& response, const std::string& requestUri);
// [{5002, "Invalid URI Parameter"}], 400 (or the given status).
Status invalidUriParameter(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
// [{5002, "Invalid URI Parameter Additional Info: " member}], 400: a
// member of a route whose refusals are 5002 (the alert configuration, the
// Gen8 schedules), named.
Status invalidUriParameterOf(json::Object& response, const std::string& member);
// [{5002, "Invalid URI Parameter. A POST imports the foreign configuration
// (action IMPORT); DELETE clears it"}], 400: a foreign-configuration POST
// whose body names another action.
Status importOnly(json::Object& response);
// [{5002, "Uninterrupted erase is not supported for the requested erase
// type."}], 400: a drive's erase or sanitize asked to run uninterrupted,
// or not, against what the chosen method does.
Status uninterruptedNotSupported(json::Object& response);
// [{5002, the requirement of the text}], 400: a drive-security text
// holding a byte its field does not take.
enum class SecurityText { KEY_ID, KEY, PASSPHRASE };
Status invalidSecurityText(json::Object& response, SecurityText text);
// [{5002, "Invalid URI Parameter Additional Info: The route serves the
// server's own requests only."}], 400: a client's request for a route of
// the server's internal requests.
Status notServedToClients(json::Object& response);
// [{5002, "Invalid URI Parameter Additional Info: A batch or a schedule is
// not taken as a sub-request."}], 400: a batch or a schedule inside another.
Status notASubRequest(json::Object& response);
// [{5002, "Invalid URI Parameter Additional Info: No route serves the
// request's verb and path (405)."}], 405: what a scheduled job whose path
// no route serves reads, where the route look-up answers its status alone.
Status noRoute(json::Object& response);
// [{69633, "Schema validation error Additional Info: " what the read
// missed}], 400: a strict read of the request that threw. A member that is
// not there is named ("The request has no member \"action\"."); a value
// of another type or a list too short is said so.
Status requestNotRead(json::Object& response, const json::Exception& e);
// [{69633, "Schema validation error Additional Info: The body ended after
// 18 of the 100 bytes its request announced (CONTENT_LENGTH)."}], 400: a
// body cut short, which no handler may take for the whole of it.
Status bodyShort(json::Object& response, std::size_t received, long long announced);
// [{2, "Invalid Input"}], 400: a handler that left on an exception that
// names nothing of the request.
Status requestNotServed(json::Object& response);
// [{69633, "Schema validation error Additional Info: The request has no
// member \"" member "\" of the type the route takes."}], 400: a member
// the route needs that the body lacks or holds as another type.
Status memberNotTaken(json::Object& response, const std::string& member);
// [{69633, "Schema validation error Additional Info: The request has no
// member \"" member "\"."}], 400: a member the route needs that the body
// lacks, as a strict read that missed it answers (requestNotRead).
Status memberAbsent(json::Object& response, const std::string& member);
// Names, behind the first entry's own text, a member the route needs that
// the body lacks (present false) or holds as another type, in the words of
// the two answers above: for a refusal whose text is fixed.
void nameMember(json::Object& response, const std::string& member, bool present);
// The answer for a member the route needs that a typed read did not find
// (memberAbsent) or found of another type (memberNotTaken).
Status memberNotRead(json::Object& response, const std::string& member, bool present);
// [{69633, "Schema validation error Additional Info: The member \"" member
// "\" holds a value the route does not take."}], 400: a member of the
// right type whose value names nothing the route or the controller offers
// (a RAID level the controller lacks, a size of no unit), which is refused
// rather than read as a default.
Status memberValueNotTaken(json::Object& response, const std::string& member);
// The same with why, behind: "... does not take: Physical drive 21 cannot
// take data: the request names it more than once."
Status memberValueNotTaken(json::Object& response, const std::string& member, const std::string& why);
// [{69633, "Schema validation error Additional Info: The request would
// pass the controller's limit \"" limit "\": " why "."}], 400: a creation
// that would build more than the configuration service's "maxLimit" lets
// the controller hold (creationrules::passedLimit).
Status limitPassed(json::Object& response, const std::string& limit, const std::string& why);
// [{69633, "Schema validation error Additional Info: The member \"" member
// "\" names a drive of another controller."}], 400: a drive's URI of this
// server whose controller is not the route's (ElementUri's
// namesAnotherController).
Status memberNamesOtherControllersDrive(json::Object& response, const std::string& member);
// 400 {69633} naming a drive a new group cannot take: one in use, or one
// that carries a foreign configuration (its arrays are still on it).
Status driveNotFree(json::Object& response, const std::string& drive);
// [{69633, "Schema validation error Additional Info: The member \"" member
// "\" names a property the drive does not let change."}], 400: an update
// of a property the element's own record marks as fixed, refused whole
// rather than sent without it.
Status memberNotChangeable(json::Object& response, const std::string& member);
// [{69633, "Schema validation error Additional Info: The request holds none
// of the members the route changes (\"name\", \"setting\"); it holds
// \"nmae\"."}] ("it holds no member." for an empty body), 400: an update
// that would change nothing. `changed` lists what the route changes.
Status nothingToChange(json::Object& response, const std::vector<std::string>& changed, const json::Object& request);
// A refusal answered with its status alone (400 or 403 with an empty
// body, or one whose first "status" entry is a success) gets the
// refusal's own entry first, as every other refusal has: [{5059, ...}]
// for a 403, [{2, "Invalid Input"}] for a 400. Any other answer is left:
// a body of members without a status list is the route's own shape (a
// batch's "responses").
void nameBareRefusal(json::Object& response, Status http);
// The same for a handler that left on an exception (its request answers
// 400): what of the request could not be read, where the JSON layer says
// (requestNotRead; a text that did not parse is none of the request's),
// else requestNotServed.
void nameLeftRequest(json::Object& response, const std::exception& e);
// [{69633, "Schema validation error Additional Info: No file of this name
// is offered for download; a report's file is served once."}], 400: a
// download of a file never made or served already.
Status downloadNotOffered(json::Object& response);
// [{5003, "Invalid Query Parameter"}], 404 (or the given status).
Status invalidQueryParameter(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
// [{4, "Energy Pack Not Present"}], 404.
Status energyPackNotPresent(json::Object& response);
// [{73729, "Operation failed because of a resource reservation error"}],
// 400: the command layer could not be reached to classify a controller.
Status resourceReservation(json::Object& response);
// [{69640, "Another operation is in progress. The system cannot perform
// the requested operation now"}], 503: a write that waited for its
// controller's turn (ControllerOrder.h) until its deadline, or the stop's
// bound, and so was neither judged nor sent.
Status controllerBusy(json::Object& response);
// [{69647, "Operation failed"}], 500: the command layer refused or failed
// a request that has no status of its own to tell.
Status operationFailed(json::Object& response);
// [{69637, "Operation is either not allowed or not supported."}], 500 (or
// the given status): the controller does not offer the operation asked.
// [{69637, "Operation is either not allowed or not supported"}] (no full
// stop), 400: a request without an action the operation runs.
Status invalidAction(json::Object& response);
Status operationNotSupported(json::Object& response,
                             Status http = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
// [{69647, "TTY log data is empty or not available"}], 500: a controller's
// console buffer gave no text.
Status ttyLogEmpty(json::Object& response);
// A failed controller command: the product code the command layer mapped
// the slot's status to, and the slot's status itself (firmware or
// command-library code), as the status-code layer writes them; 500.
Status commandFailure(json::Object& response, unsigned int productCode, int slotStatus, const std::string& requestUri);

// A failed read that does not end the request: the first "status" entry
// becomes the product code with its text (entries behind it stay).
void productCodeFirst(json::Object& response, unsigned int productCode, const std::string& requestUri);

// A plugin or input exception that left a handler's steps: its own code and
// message as the only "status" entry; 500 for a PluginException, its text
// logged at level 4, and for an InputException 400 (or the given status,
// for the routes that count it as their own failure). An input exception
// answered 400 is the client's request at fault, already answered, so its
// text is logged at Debug; answered as a server error, at level 4.
Status pluginException(json::Object& response, const utils::PluginException& e);
Status inputException(json::Object& response, const utils::InputException& e,
                      Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);

// Runs a handler's steps under the shared exception policy. Any other
// exception leaves, and the dispatcher answers it.
template <typename Steps>
Status exceptionsAnswered(json::Object& response, Steps steps)
{
    try {
        return steps();
    } catch (const utils::PluginException& e) {
        return pluginException(response, e);
    } catch (const utils::InputException& e) {
        return inputException(response, e);
    }
}

// The same, for the routes that answer an input exception with another
// status than 400 (the list routes that count it as their own failure).
template <typename Steps>
Status exceptionsAnswered(json::Object& response, Status inputExceptionStatus, Steps steps)
{
    try {
        return steps();
    } catch (const utils::PluginException& e) {
        return pluginException(response, e);
    } catch (const utils::InputException& e) {
        return inputException(response, e, inputExceptionStatus);
    }
}

// The level of the line for an exception a handler left on. Debug where the
// client's request is at fault, as no failure of the server: a strict read
// of the body that found a member missing or of another type (a JSON error
// other than a text that did not parse, which is a stored file's or a
// controller's), or a body::Malformed. Any other exception is a failure,
// logged at the given level.
log_level_t logLevelOf(const std::exception& e, log_level_t failure = ERROR);

// [{1, "failure"}] over the first "status" entry (entries behind it stay),
// 500: for the routes that answer every exception alike. The log line is
// the handler's prefix and the exception's text. One exception is the
// client's own: a strict read of the request body that found a member
// missing or of another type (an empty body, a list, a number where a text
// belongs) is answered as any other body of the wrong shape, 400 [69633]
// naming what was missed (requestNotRead), so that no body a client writes
// earns a server error, and its line is Debug, as no failure.
Status failureOverFirst(json::Object& response);
template <typename Steps>
Status failureOnException(json::Object& response, const char* logPrefix, Steps steps)
{
    try {
        return steps();
    } catch (const json::ParseException& e) {
        utils::formatted_log_t(ERROR, "%1%:exception:%2%") % logPrefix % e.what();
        return failureOverFirst(response);
    } catch (const json::Exception& e) {
        utils::formatted_log_t(logLevelOf(e), "%1%:request body:%2%") % logPrefix % e.what();
        return requestNotRead(response, e);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "%1%:exception:%2%") % logPrefix % e.what();
        return failureOverFirst(response);
    }
}

// [{0, "success"}] as the first "status" entry, keeping the entries that
// failed reads left behind it.
void successFirst(json::Object& response);

// The answers of single routes, named here so that no plugin writes a code
// and a text of its own.
// [{1, "NULL pointer received during get QX8Controller Info"}], 500: a
// controller read that returned no record.
Status noControllerRecord(json::Object& response);
// [{5062, "Invalid Request Body Parameter"}], 400.
Status invalidBodyParameter(json::Object& response);
// [{5054, "Internal error occurred"}], 500: an exception no policy answers.
Status internalError(json::Object& response);
// [{69633, "Invalid power control action specified."}], 400.
Status invalidPowerAction(json::Object& response);
// [{2, "Invalid Input: Insufficient VD size provided as input"}], 400.
Status insufficientVirtualDriveSize(json::Object& response);
// [{2, "Invalid URI Parameter"}], 400: a controller that takes no
// configuration.
Status configurationNotSupported(json::Object& response);
// [{5060, "Invalid Drive Group Id"}], 400.
Status invalidDriveGroupId(json::Object& response);
// [{1, "Malformed request"}], 400: an upload without its parts.
Status malformedUpload(json::Object& response);
// [{9099, "Invalid Alert Configuration received from Client"}], 500.
Status invalidAlertConfiguration(json::Object& response);

// The refusals of an older virtual-drive creation.
// [{69637, "Operation is either not allowed or not supported. Operation
// Details : NATIVE"}], 400: the controller takes no configuration now.
Status configurationAdditionRefused(json::Object& response);
// [{code, "Error. Insufficient drives for the Raid Level Additional Info:
// The member \"driveGroup.physicalDevices\" lists too few drives for the
// level."}], 400.
Status insufficientDrivesForLevel(json::Object& response, unsigned int code);
// [{code, "Error. Maximum number array is already configured"}], 400 (or
// the given status): no array reference left for a new group's spans.
Status noArrayReferenceLeft(json::Object& response, unsigned int code,
                            Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
// [{69637, "Error. Maximum volume already configured"}], 400: no target
// id is free for a new group's virtual drives.
Status maximumVolumesConfigured(json::Object& response);
// [{73741, "Maximum volume already configured"}], 400: the target ids ran
// out while the virtual drives were numbered.
Status noTargetIdLeft(json::Object& response, const std::string& requestUri);
// [{73735, ...}] or [{73742, ...}] as the status-code layer writes a
// product code without a firmware status, 400.
Status creationRefused(json::Object& response, unsigned int productCode, const std::string& requestUri);
// [{69637, "Operation is either not allowed or not supported."}], 400 or
// the given status: the controller would pass its logical-drive limit,
// or is of a kind that makes no such drive.
Status operationNotAllowed(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
// [{5068, "No eligible drives are detected to perform this operation."}],
// 400: an execute-once change that finds nothing to act on.
Status noEligibleDrives(json::Object& response);
// [{2, "Invalid Input"}] with another status than 400.
Status invalidInput(json::Object& response, Status http);
// [{1, "Error. Problem getting Pd Info"}], 500: a member drive of a new
// group could not be read.
Status memberDriveUnreadable(json::Object& response);
// [{1, "Error fethcing Spare PD information"}], 500.
Status spareDriveUnreadable(json::Object& response);
// [{1, "Problem getting PD Information"}], 500: a
// member of an SSD-cache drive could not be read.
Status cacheMemberUnreadable(json::Object& response);

// The refusals of an older virtual drive's operations.
// [{5051, "This is an OS Drive. Virtual Drive cannot be deleted"}], 400.
Status osDriveDeletionUnconfirmed(json::Object& response);
// [{5051, "This is an OS Drive. Initialization cannot be performed"}], 400.
Status osDriveNotInitialised(json::Object& response);
// [{69636, "Current state of the target element does not support the
// operation. Element Details : " element "\\Operation : " operation}],
// 500: the element's state does not fit the action asked.
// [{69637, "Operation is either not allowed or not supported. Operation
// Details :  " operation}], 400 (or the given status): a request the
// element's state or the request's own values rule out.
Status notAllowedFor(json::Object& response, const std::string& operation,
                     Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
Status stateDoesNotSupport(json::Object& response, const std::string& element, const std::string& operation);
// [{69637, "Operation is either not allowed or not supported. Operation
// Details :  EXPANSION: virtual drive " other " shares its array, which the
// expansion would grow."}], 400: a growth that would change another
// virtual drive than the one it names.
Status growthChangesAnotherDrive(json::Object& response, std::uint32_t other);

}  // namespace answers
}  // namespace plugins
