#pragma once
// The front door's routes over an older controller's certificate slots:
// the slots of a slot group, each as its item route answers it, and one
// slot with its state and, when it holds a certificate, the names of its
// group's signing and hash algorithms. Both only read.

#include <cstdint>
#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {

// Reads the page of certificate slot `slot` of group `group` (each one byte
// of the page address) into page, which is resized to the whole request
// and page (records::certificate_page). The controller's status; 0 or
// certificate_page::NOT_YET_WRITTEN (a slot never written, read as empty)
// leave a page to read.
int readCertificatePage(ControllerAccess& access, std::uint8_t group, std::uint8_t slot,
                        std::vector<unsigned char>& page);

// Whether the controller has slot `slot` of group `group`: a group page 50
// describes and a slot below the page's slot count (a page that could not
// be read names none).
bool certificateSlotPresent(ControllerAccess& access, std::uint8_t group, std::uint8_t slot);

class CertificateSlots {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    // The plugin the handlers answer for; it outlives this part of it.
    explicit CertificateSlots(const BasePlugin* plugin);

    // GET .../controllers/gen7/{controller_id}/slotgroups/{group_id}/slots
    Status getSlots(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../slotgroups/{group_id}/slots/{slot_id}
    Status getSlotsItem(const RestParams& params, const json::Object& request, json::Object& response);

    // The names of a group's SPDM base algorithms, by their one bit;
    // "Unknown" for any other value.
    static std::string getAsymmetricAlgorithmName(std::uint8_t bit);
    static std::string getHashAlgorithmName(std::uint8_t bit);

protected:
    // Tests serve the handlers from a command table of their own.
    void useCommandTable(ControllerAccess::TableSource source) { m_tableSource = source; }

private:
    const BasePlugin& m_plugin;
    ControllerAccess::TableSource m_tableSource;
};

}  // namespace plugins
