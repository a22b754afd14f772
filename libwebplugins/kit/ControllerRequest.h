#pragma once
// What a controller handler of either generation does before its own
// work: read the server and controller ids of the path strictly, take the
// session text, and answer the usual refusals. The per-generation helpers
// (ControllerAccess for the older generation, gen8::ControllerAccess8)
// add the command table and the controller check on top.
//
// Each step answers false with the response's "status" written; the
// handler then returns refusal():
//
//   ControllerAccess access(*this, params, response);
//   if (!access.open()) return access.refusal();

#include <cstdint>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"

namespace plugins {

// The widths of the element ids a client names, in bits: those of the
// command-layer slots that receive each kind, so that an id the slot could
// not hold is refused instead of being cut to another element's id.
namespace idwidth {
const unsigned CONTROLLER = 32;         // every slot's controller id
const unsigned DEVICE = 16;             // older drive device id (slots 73 to 110)
const unsigned TARGET = 8;              // older virtual-drive target id (slots 112, 121 to 131)
const unsigned ENCLOSURE = 16;          // enclosure device id (slots 149 to 151)
const unsigned SLOT = 16;               // enclosure slot index (slot 153)
const unsigned PHY = 8;                 // phy id (slot 34)
const unsigned LANE = 8;                // lane id (slot 205)
const unsigned CONNECTOR = 8;           // an entry of the 8-entry connector record (slot 30)
const unsigned DRIVE_GROUP = 16;        // array reference (slots 81, 84)
const unsigned GROUP_OPERAND = 8;       // a drive group's number as its operations and the commands they send take it
const unsigned FREE_SPACE = 32;         // a free space: its group's reference and its hole's index, 16 bits each
const unsigned GROUP_NUMBER = 32;       // a drive group's number as the array scan shows it
const unsigned GEN8_DRIVE_GROUP = 8;    // a Gen8 drive group as the Gen8 array scan numbers it
const unsigned GEN8_ENCLOSURE_CONTEXT = 32;  // the Gen8 block's enclosure context of a drive read, whole
const unsigned EVENT_ID = 32;           // an event's sequence number in a history
const unsigned EVALUATED_CONTROLLER = 16;  // the controller id the older health evaluations take
const unsigned PHYSICAL_FUNCTION = 32;  // the Gen8 parameter block's second id, whole
const unsigned GEN8_DEVICE = 16;        // the Gen8 block's second id as the drive slots read it
const unsigned GEN8_TARGET = 16;        // the Gen8 block's second id as the logical-drive slots read it
const unsigned GEN8_ENCLOSURE = 16;     // the Gen8 block's second id as the enclosure slots read it
const unsigned CERTIFICATE_GROUP = 8;   // a byte of the certificate page address (slot 228)
const unsigned CERTIFICATE_SLOT = 8;    // the address's low byte: a wider id would name another group's slot
}  // namespace idwidth

// The enclosure id of the drives outside any enclosure, both generations.
const std::uint16_t NO_ENCLOSURE_ID = 0xFFFF;

// An element id as a client may write it: decimal digits only (leading
// zeros allowed), at most bits wide. Anything else ("", "7a", "-1", "+1",
// " 1", "65536" for 16 bits) is refused rather than read as another number.
bool parseElementId(const std::string& text, unsigned bits, std::uint32_t& id);
// The id of the element a health request names in member: a text read
// as above when asText, else a JSON number, at most bits (up to 16) wide
// either way, so that an id the command layer could not hold is refused
// rather than cut to another element's.
bool readElementIdMember(const json::Object& request, const char* member, bool asText, unsigned bits,
                         std::uint16_t& id);
// A controller id: an element id of 32 bits.
bool parseControllerId(const std::string& text, std::uint32_t& id);

// The server id of routes that have no "{server_id}" segment: the local
// host, as the command layer takes it.
extern const char* const LOCAL_SERVER_ID;

// A path parameter by its braced name ("{server_id}"), empty when absent.
std::string pathParameter(const RestParams& params, const char* name);
// The session text of the request's session cookie, empty without one.
std::string sessionText(const http::HTTPCommand* command);

// A query parameter read as a number the way the controller routes read
// their flags (atoi: "abc" reads 0, "1x" reads 1); 0 when the request has
// no query string or no such parameter. Members a route does not read
// (a browser's cache-buster "_=123") are never looked at.
int queryNumber(const http::HTTPCommand* command, const char* name);
// The same, with notSet when the query does not set the parameter (no
// query at all, or one with other members only, such as "_=123"): a flag
// whose "not set" differs from 0 reads alike with and without a
// cache-buster.
int queryNumber(const http::HTTPCommand* command, const char* name, int notSet);
// A query parameter's text; empty when it is not set.
std::string queryText(const http::HTTPCommand* command, const char* name);
// Whether the query names the parameter, even with an empty value; a
// parameter whose name only holds the text ("xenclid") is another one.
bool queryHas(const http::HTTPCommand* command, const char* name);
// Whether a request asks for the foreign configuration's element, the one
// reading of the query every route makes: "foreign" all digits with a
// non-zero low byte; "?foreign=0", or none, is the native element.
bool foreignAsked(const http::HTTPCommand* command);

// The command layer's library (id 100) as the plugin's manager holds it,
// or null when it is not loaded.
void* commandLayerLibrary(const BasePlugin& plugin);

// A controller list as a generation's list slot fills it: the slot's
// status and the ids it holds. The count is a byte, so every count fits.
struct ListedControllers {
    static constexpr int CAPACITY = 256;
    std::uint16_t ids[CAPACITY] = {};
    int count = 0;
    int status = 0;

    // Whether the ids the list holds include id.
    bool names(std::uint32_t id) const
    {
        for (int i = 0; i < count && i < CAPACITY; ++i)
            if (ids[i] == id) return true;
        return false;
    }
};

class ControllerRequest {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    // The path values are copied here: params need not outlive the call.
    ControllerRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response);
    virtual ~ControllerRequest() {}

    // An empty "{server_id}": 69633, 400 (or the given status). A route
    // without the segment serves the local server.
    bool readServerId(Status refusal = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    // A "{controller_id}" that parseControllerId refuses: 69633, 404 (or
    // the given client error: a server error is never a malformed id's
    // answer). A controller the generation's list does not name
    // is not found (69634, 404), on every route below it: nothing is
    // asked of a controller the server does not have. A list that cannot
    // be read does not tell, and the route goes on.
    bool readControllerId(Status refusal = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    // An element id of the path ("{physical_device_id}") at most bits
    // wide: refused like a controller id, 69633 with 404 (or the given
    // client error).
    bool readElementId(const char* name, unsigned bits, std::uint32_t& id,
                       Status refusal = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);

    Status refusal() const { return m_refusal; }
    // A refusal whose answer the caller wrote: its status is kept as
    // refusal(), and the call answers false.
    bool refuseAnswered(Status status) { return refuse(status); }
    // Whether readControllerId refused a controller the server does not
    // have (as opposed to an id it could not read): a route that answers a
    // bad id its own way still answers this one as not found.
    bool controllerMissing() const { return m_controllerMissing; }
    const std::string& serverId() const { return m_serverId; }
    // The controller id as the client wrote it, for the answers that echo it.
    const std::string& controllerText() const { return m_controllerText; }
    // The texts the command slots take last.
    const char* server() const { return m_serverId.c_str(); }
    const char* session() const { return m_session.c_str(); }
    std::uint32_t controllerId() const { return m_controllerId; }
    const std::string& requestUri() const { return m_requestUri; }
    json::Object& response() { return m_response; }
    const BasePlugin& plugin() const { return m_plugin; }

    // The generation's report of a slot that returned a non-zero status.
    virtual Status commandFailed(int status, const char* logText) = 0;

protected:
    // Run once readControllerId has the id: a generation whose commands
    // carry the id in a block of their own writes it there, whichever of
    // its preamble steps came first.
    virtual void controllerIdRead() {}
    // Each writes its answer, keeps the status and answers false.
    bool refuse(Status status)
    {
        m_refusal = status;
        return false;
    }
    bool repositoryMissing();
    // The end of open(): the answer of the slot that lists the
    // controllers (its failure reported), and whether the path's
    // controller is among them.
    bool findListed(const char* logText);
    // The same for an element: the list slot's answer, and whether the id
    // was among the listed ones (69634, 404 when not). A list that fails for
    // a controller the server does not have answers that controller's
    // not-found answer (69634, 404), not the slot's failure.
    bool elementListed(int listStatus, bool listed, const char* logText);
    // Whether the controller list names the path's controller; true where
    // the list cannot tell (it failed, or there is none to read).
    bool controllerListed();
    // The generation's list of the controllers, into listed; false where
    // there is none to read (no command table, no list slot).
    virtual bool readControllers(ListedControllers&) { return false; }

private:
    // The answer to an id of the path that is not a number in range.
    Status malformedId(Status asked);

    const BasePlugin& m_plugin;
    json::Object& m_response;
    RestParams m_path;
    std::string m_serverId;
    bool m_serverSegment;
    std::string m_controllerText;
    std::string m_session;
    std::string m_requestUri;
    std::uint32_t m_controllerId;
    Status m_refusal;
    // The controller list as this request first read it: one read serves
    // the id's check and open()'s.
    const ListedControllers* controllers();
    bool mayBeListed(const ListedControllers& listed) const;
    bool m_controllerMissing = false;
    bool m_controllersRead = false;
    bool m_controllersKnown = false;
    ListedControllers m_controllers;
};

}  // namespace plugins
