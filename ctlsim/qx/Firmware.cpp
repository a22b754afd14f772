// Firmware-maintenance commands of the older libraries: an image flashed in
// one go by the library's own command or by DCMD frames (open announcing the
// size, chunks in order of offset, flash, close), the image components
// running and waiting for a reset, the drive-security key and the
// certificate slots. Keys, passphrases and certificates are kept only as
// digests; the trace never carries a command's data.

#include "ctlsim/qx/Firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ctlsim/Changes.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

std::uint64_t digest(const unsigned char* bytes, std::size_t length)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

void activatePendingFirmware(Controller& c)
{
    if (c.pendingPackage.empty()) return;
    c.package = c.pendingPackage;
    c.pendingPackage.clear();
}

namespace {

// Events the firmware maintenance raises. The key events are those whose
// cache marks the command layer's event update knows; a flash only changes
// what the next reset starts.
namespace code {
constexpr std::uint32_t FLASHED = 23, KEY_CREATED = 308, KEY_CHANGED = 310, KEY_VERIFIED = 311, KEY_DESTROYED = 314;
}

constexpr std::uint32_t WRONG_KEY = sim_status::INVALID_PARAMETER;
constexpr unsigned CERTIFICATE_GROUPS = 8, SLOTS_PER_GROUP = 4;
constexpr std::uint16_t CONTROLLER_ITSELF = 0xFFFF;

std::uint32_t mailboxLong(const Request& r, unsigned index)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i) value |= std::uint32_t(r.mailbox[4 * index + i]) << (8 * i);
    return value;
}

// A text field of a record: its bytes up to the first NUL.
std::string textOf(const unsigned char* record, Field field)
{
    const unsigned char* start = record + field.offset;
    std::size_t n = 0;
    while (n < field.width && start[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(start), n);
}
std::uint64_t secretOf(const unsigned char* record, Field field)
{
    const std::string text = textOf(record, field);
    return digest(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
bool holds(const Request& r, std::uint32_t size) { return r.data != nullptr && r.length >= size; }

// --- flash -------------------------------------------------------------------

// The image's name once it runs: its size and digest, so that a byte lost
// on the way gives another name.
void flashed(Simulator& s, Controller& c, const unsigned char* image, std::size_t size)
{
    char name[40];
    std::snprintf(name, sizeof name, "sim-%zu-%08x", size, unsigned(digest(image, size) & 0xFFFFFFFFu));
    c.pendingPackage = name;
    ctrlEvent(s, c, code::FLASHED, "Flash of new firmware image complete");
}

std::uint32_t openFlash(Simulator&, Request& r)
{
    const std::uint32_t size = mailboxLong(r, 0);
    if (size == 0) return sim_status::INVALID_PARAMETER;
    Controller::FlashSession& f = r.controller->flash;
    f.open = true;
    f.announced = size;
    f.image.clear();
    return 0;
}

// Chunks arrive in order of offset, none longer than a chunk, none past the
// announced size.
std::uint32_t downloadChunk(Simulator&, Request& r)
{
    Controller::FlashSession& f = r.controller->flash;
    if (!f.open) return sim_status::FLASH_NOT_RUNNING;
    if (r.data == nullptr || r.length == 0 || r.length > FLASH_CHUNK_SIZE) return sim_status::INVALID_PARAMETER;
    if (mailboxLong(r, 0) != f.image.size() || f.image.size() + r.length > f.announced)
        return sim_status::INVALID_PARAMETER;
    f.image.insert(f.image.end(), r.data, r.data + r.length);
    return 0;
}

// An image that did not arrive whole is not flashed; the session stays open
// for the close that follows.
std::uint32_t flashImage(Simulator& s, Request& r)
{
    Controller::FlashSession& f = r.controller->flash;
    if (!f.open) return sim_status::FLASH_NOT_RUNNING;
    if (f.image.size() != f.announced) return sim_status::IMAGE_INCOMPLETE;
    flashed(s, *r.controller, f.image.data(), f.image.size());
    f = Controller::FlashSession();
    return 0;
}

std::uint32_t closeFlash(Simulator&, Request& r)
{
    r.controller->flash = Controller::FlashSession();
    return 0;
}

std::uint32_t flashAtOnce(Simulator& s, Request& r)
{
    if (r.controller->flash.open) return sim_status::FLASH_IN_USE;
    if (r.data == nullptr || r.length == 0) return sim_status::INVALID_PARAMETER;
    flashed(s, *r.controller, r.data, r.length);
    return 0;
}

void putText(Bytes& record, std::uint32_t offset, Field field, const std::string& text)
{
    std::memcpy(record.data() + offset + field.offset, text.data(), std::min<std::size_t>(text.size(), field.width));
}

// Mailbox byte 0: 1 the running components, 2 those waiting for a reset;
// any other selector has none. An overclaiming list counts more entries
// than its size holds.
std::uint32_t imageComponents(const Request& r, Bytes& record)
{
    namespace entry = qx_flash_component;
    const Controller& c = *r.controller;
    std::vector<ImageComponent> components;
    if (r.mailbox[0] == 1 || r.mailbox[0] == 2) components = ctlsim::imageComponents(c, r.mailbox[0] == 2);
    const std::uint32_t n = std::uint32_t(components.size());
    record.assign(qx_image_components::HEADER_SIZE + entry::SIZE * n, 0);
    put(record.data(), qx_image_components::totalSize, record.size());
    put(record.data(), qx_image_components::count, r.overclaim ? n + 4 : n);
    for (std::uint32_t i = 0; i < n; ++i)
        putImageComponent(record.data() + qx_image_components::HEADER_SIZE + entry::SIZE * i, components[i]);
    return 0;
}

// --- the drive-security key ------------------------------------------------------

// Mailbox word 0: a drive's device id, or the controller itself with byte 2
// asking for the key id a change is about to set.
std::uint32_t keyId(const Request& r, Bytes& record)
{
    const Controller::SecurityKey& k = r.controller->securityKey;
    const std::uint16_t device = r.word(0);
    if (device != CONTROLLER_ITSELF && r.controller->drive(device) == nullptr) return sim_status::INVALID_PARAMETER;
    record.assign(qx_key_id::SIZE, 0);
    const bool staged = device == CONTROLLER_ITSELF && r.mailbox[2] == 1 && k.changeStaged;
    // A drive secured under a key of its own names that one.
    const Drive* d = device != CONTROLLER_ITSELF ? r.controller->drive(device) : nullptr;
    if (d != nullptr && !d->keyId.empty())
        putText(record, 0, qx_key_id::keyId, d->keyId);
    else if (k.set)
        putText(record, 0, qx_key_id::keyId, staged ? k.stagedKeyId : k.keyId);
    return 0;
}

std::uint32_t suggestedKey(Simulator&, Request& r)
{
    char key[qx_suggested_key::SIZE];
    std::snprintf(key, sizeof key, "Sim-%s-Key%u!", r.controller->serial.c_str(), ++r.controller->suggestedKeys);
    Bytes record(qx_suggested_key::SIZE, 0);
    putText(record, 0, qx_suggested_key::key, key);
    answer(r, record);
    return 0;
}

// A new key (local, TPM or external management), or with the change mode
// the key the next change sets.
std::uint32_t createKey(Simulator& s, Request& r)
{
    if (!holds(r, qx_key_create::SIZE)) return sim_status::INVALID_PARAMETER;
    Controller::SecurityKey& k = r.controller->securityKey;
    const std::string id = textOf(r.data, qx_key_create::keyId);
    if (textOf(r.data, qx_key_create::key).empty()) return sim_status::INVALID_PARAMETER;
    if (r.mailbox[0] == qx_key_create::MODE_CHANGE) {
        if (!k.set) return sim_status::DEVICE_STATE;
        k.changeStaged = true;
        k.stagedDigest = secretOf(r.data, qx_key_create::key);
        k.stagedKeyId = id;
        return 0;
    }
    if (k.set) return sim_status::KEY_PRESENT;
    k = Controller::SecurityKey();
    k.set = true;
    k.mode = r.mailbox[0];
    k.digest = secretOf(r.data, qx_key_create::key);
    k.keyId = id;
    ctrlEvent(s, *r.controller, code::KEY_CREATED, "Security key created");
    return 0;
}

// The current key proves the caller may set the key staged by the creation.
std::uint32_t changeKey(Simulator& s, Request& r)
{
    if (!holds(r, qx_key_change::SIZE)) return sim_status::INVALID_PARAMETER;
    Controller::SecurityKey& k = r.controller->securityKey;
    if (!k.set || !k.changeStaged) return sim_status::DEVICE_STATE;
    if (secretOf(r.data, qx_key_change::currentKey) != k.digest) return WRONG_KEY;
    k.digest = k.stagedDigest;
    k.keyId = k.stagedKeyId;
    k.changeStaged = false;
    k.stagedDigest = 0;
    k.stagedKeyId.clear();
    ctrlEvent(s, *r.controller, code::KEY_CHANGED, "Security key changed");
    return 0;
}

std::uint32_t authenticateKey(Simulator& s, Request& r)
{
    if (!holds(r, qx_key_authenticate::SIZE)) return sim_status::INVALID_PARAMETER;
    Controller::SecurityKey& k = r.controller->securityKey;
    if (!k.set) return sim_status::DEVICE_STATE;
    if (secretOf(r.data, qx_key_authenticate::key) != k.digest) return WRONG_KEY;
    k.authenticated = true;
    // The drives the key secured become usable again.
    for (Drive& d : r.controller->drives)
        if (d.security == Drive::Security::Locked) d.security = Drive::Security::Enabled;
    ctrlEvent(s, *r.controller, code::KEY_VERIFIED, "Security key verified");
    return 0;
}

std::uint32_t deleteKey(Simulator& s, Request& r)
{
    if (!r.controller->securityKey.set) return sim_status::DEVICE_STATE;
    r.controller->securityKey = Controller::SecurityKey();
    ctrlEvent(s, *r.controller, code::KEY_DESTROYED, "Security key destroyed");
    return 0;
}

// --- certificate slots -------------------------------------------------------------

// The slot a record of `size` bytes names; null for a short record or a
// slot the controller does not have.
Controller::CertificateSlot* certificateSlot(Request& r, std::uint32_t size, Field group, Field slot)
{
    if (!holds(r, size)) return nullptr;
    const unsigned g = unsigned(get(r.data, group)), n = unsigned(get(r.data, slot));
    if (g >= CERTIFICATE_GROUPS || n >= SLOTS_PER_GROUP) return nullptr;
    return &r.controller->certificateSlots[std::uint16_t(g << 8 | n)];
}

// A signing request for an empty slot, for the subject the caller gives.
std::uint32_t exportCsr(Simulator&, Request& r)
{
    namespace csr = qx_csr_exchange;
    Controller::CertificateSlot* slot = certificateSlot(r, csr::SIZE, csr::group, csr::slot);
    if (slot == nullptr || get(r.data, csr::subjectLength) > csr::subject.width + 1)
        return sim_status::INVALID_PARAMETER;
    if (slot->holdsCertificate) return sim_status::DEVICE_STATE;
    const std::string request = "SIM-CSR " + r.controller->serial + " group " +
                                std::to_string(get(r.data, csr::group)) + " slot " +
                                std::to_string(get(r.data, csr::slot)) + " " + textOf(r.data, csr::subject);
    std::memset(r.data + csr::request.offset, 0, csr::request.width);
    const std::size_t n = std::min<std::size_t>(request.size(), csr::request.width);
    std::memcpy(r.data + csr::request.offset, request.data(), n);
    put(r.data, csr::requestLength, n);
    slot->requested = true;
    return 0;
}

std::uint32_t importCertificate(Simulator&, Request& r)
{
    namespace cert = qx_cert_import;
    Controller::CertificateSlot* slot = certificateSlot(r, cert::SIZE, cert::group, cert::slot);
    if (slot == nullptr) return sim_status::INVALID_PARAMETER;
    if (slot->sealed) return sim_status::SLOT_SEALED;
    const unsigned char* bytes = r.data + cert::certificate.offset;
    std::uint32_t length = cert::certificate.width;
    while (length > 0 && bytes[length - 1] == 0) --length;
    if (length == 0) return sim_status::INVALID_PARAMETER;
    slot->holdsCertificate = true;
    slot->requested = false;
    slot->sealed = get(r.data, cert::seal) == 1;
    slot->digest = digest(bytes, length);
    slot->length = length;
    slot->certificate.assign(bytes, bytes + length);
    return 0;
}

std::uint32_t manageCertificateSlot(Simulator&, Request& r)
{
    namespace request = qx_cert_slot_request;
    Controller::CertificateSlot* slot = certificateSlot(r, request::SIZE, request::group, request::slot);
    if (slot == nullptr || get(r.data, request::action) != request::ACTION_INVALIDATE)
        return sim_status::INVALID_PARAMETER;
    if (slot->sealed) return sim_status::SLOT_SEALED;
    if (!slot->holdsCertificate) return sim_status::DEVICE_STATE;
    *slot = Controller::CertificateSlot();
    return 0;
}

// --- extended manufacturing pages ---------------------------------------------

// What page 50 says of the certificate slots: SLOTS_PER_GROUP slots in every
// group, and group g signing with the algorithm of bit g and hashing with
// that of bit g (groups 6 and 7 with none the names know).
void putPage50(unsigned char* page)
{
    namespace p50 = spdm_page50;
    put(page, p50::slotCount, SLOTS_PER_GROUP);
    for (unsigned g = 0; g < CERTIFICATE_GROUPS; ++g) {
        put(page, p50::groups.at(g, p50::group::baseAsymAlgo), 1u << g);
        put(page, p50::groups.at(g, p50::group::baseHashAlgo), g < 6 ? 1u << g : 0);
    }
}

// A certificate slot's page answers its state byte; a slot that was never
// written answers the firmware's "not yet present" and leaves the page as it
// came. Slots past the controller's answer an invalid parameter.
std::uint32_t certificatePage(Request& r, std::uint32_t address)
{
    namespace page = certificate_page;
    const unsigned group = (address >> 8) & 0xFF, slot = address & 0xFF;
    if (r.length <= page::state.offset || group >= CERTIFICATE_GROUPS || slot >= SLOTS_PER_GROUP)
        return sim_status::INVALID_PARAMETER;
    const auto found = r.controller->certificateSlots.find(std::uint16_t(group << 8 | slot));
    if (found == r.controller->certificateSlots.end()) return page::NOT_YET_WRITTEN;
    put(r.data, page::state, 0);
    put(r.data, page::sealed, found->second.sealed ? 1 : 0);
    put(r.data, page::holdsCertificate, found->second.holdsCertificate ? 1 : 0);
    const std::vector<unsigned char>& certificate = found->second.certificate;
    if (r.length >= page::certificate.end()) {
        put(r.data, page::certificateLength, certificate.size());
        std::memset(r.data + page::certificate.offset, 0, page::certificate.width);
        // An empty certificate's data() may be null, which memcpy may not take.
        if (!certificate.empty())
            std::memcpy(r.data + page::certificate.offset, certificate.data(),
                        std::min<std::size_t>(certificate.size(), page::certificate.width));
    }
    return 0;
}

// The request is answered in place: page 50 and the certificate slots'
// pages by what the model holds; any other page comes back as it was sent.
std::uint32_t extendedPage(Simulator&, Request& r)
{
    namespace request = ext_mfg_page_request;
    if (r.data == nullptr) return r.length ? sim_status::INVALID_PARAMETER : 0;
    if (r.length < request::DATA_OFFSET) return 0;
    const std::uint32_t address = std::uint32_t(get(r.data, request::pageAddress));
    if ((address & certificate_page::ADDRESS_KIND_MASK) == certificate_page::ADDRESS_BASE)
        return certificatePage(r, address);
    if (address == 0 && get(r.data, request::pageNumber) == spdm_page50::PAGE_NUMBER &&
        r.length >= request::DATA_OFFSET + spdm_page50::SIZE)
        putPage50(r.data + request::DATA_OFFSET);
    return 0;
}

}  // namespace

const std::vector<CommandRow>& firmwareCommands()
{
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        write(OPEN_FW_FLASH, openFlash),
        writeData(DOWNLOAD_FW_CHUNK, downloadChunk),
        write(FLASH_FW, flashImage),
        write(CLOSE_FW_FLASH, closeFlash),
        read(GET_IMAGE_COMPONENTS, imageComponents).varies(),
        libraryWrite(lib::CTRL_FLASH, flashAtOnce),
        writeData(CREATE_CTRL_LOCK_KEY, createKey),
        readBy(GET_CTRL_SUGGESTED_SECURITY_KEY, suggestedKey),
        read(GET_CTRL_LOCK_KEY, keyId).sized(256),
        writeData(CHANGE_CTRL_LOCK_KEY, changeKey),
        writeData(AUTHENTICATE_CTRL_LOCK_KEY, authenticateKey),
        write(DELETE_CTRL_LOCK_KEY, deleteKey),
        readWrite(EXPORT_CSR, exportCsr),
        writeData(IMPORT_CERT, importCertificate),
        writeData(MANAGE_CERT_SLOT, manageCertificateSlot),
        readWrite(EXT_MFG_PAGE, extendedPage).alsoIr(),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
