// A Gen8 controller's drive security: its descriptor (which key
// operations are open now, the key limits and allowed characters, the
// suggested key texts, the candidate drives and the SID ownership) and
// the operations themselves (create, delete and change the key, unlock
// locked drives, clear the escrow keys, set the SID ownership).
//
// The key texts of a request are secrets: they go only into the records
// sent to the controller, are never logged, and the records are wiped
// before they are released. A text the controller could not take whole
// is refused rather than cut.

#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace si = records::qx8_ctrl_static_info;
namespace di = records::qx8_ctrl_dynamic_info;
namespace lk = records::qx8_lock_key_record;
namespace so = records::qx8_sid_ownership;
// Short name for the HTTP status both operation methods and their lambdas return; the helper's own
// integer statuses are kept apart from it and turned into answers by commandFailed.
typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// The binding value that stands for an external key manager. keyActions compares the controller's
// present binding with it, and modeBinding returns it for the mode "EKM".
const std::uint8_t EKM_BINDING = 3;
// The scan's answer when it found drives locked by a key.
const int SCAN_INCOMPLETE = 2;
// A code from the error report, not a status of the scan call: it is compared with report.code,
// and only after the scan has answered SCAN_INCOMPLETE.
const long long SCAN_FOUND_LOCKED = 4;

// What the controller's information tells of its drive security, taken
// from the cached records right after the read.
struct SecurityFacts {
    // guarded is the master flag: without it keyActions offers nothing and the POST refuses the
    // request. unlockGate is taken from the dynamic record's lockKeyFailed field.
    bool guarded = false, assigned = false, unlockGate = false, escrowClear = false, sid = false;
    bool unlockWithKey = false, portable = false;
    bool printable[3] = {};    // non-printable bytes allowed: key id, key, passphrase
    bool allowedByMask[3] = {};  // the same where the mask marks the bit too
    // escrowMarked is the mask's value for the same field escrowKeys is read from. The descriptor
    // wants both to be non-zero before it offers the clearing.
    std::uint8_t binding = 0, escrowKeys = 0, escrowMarked = 0;
    std::uint32_t reference = 0;
    // Longest texts the controller takes, in bytes. They stay 0 when there is no information
    // record, and a limit of 0 lets only an empty text through.
    std::uint16_t keyIdMost = 0, keyMost = 0, passphraseMost = 0;
    unsigned ekm = 0;
};

// Call this directly after readControllerInfo: slots 0, 1, 4 and 5 of the block hold that read's
// records only until the next helper call puts its own results there. The facts are returned by
// value, so they stay usable after the slots change. A null record leaves its fields at their
// defaults.
SecurityFacts securityFacts(const _COMMAND_HELPER_8_PARAMETERS& block)
{
    SecurityFacts f;
    const void* info = block.results[0];
    const void* dynamic = block.results[1];
    const void* infoMask = block.results[4];
    const void* dynamicMask = block.results[5];
    // Reads a flag as false when its record is null, so the lines below need no null check of
    // their own.
    const auto on = [](const void* record, const records::Field& field) {
        return record != nullptr && records::get(record, field) != 0;
    };
    f.guarded = on(info, si::supportGuardane);
    f.escrowClear = on(info, si::escrowKeyClear);
    f.sid = on(info, si::sidCredentials);
    f.unlockWithKey = on(info, si::unlockWithKey);
    f.portable = on(info, si::portableLockKey);
    // The order key id, key, passphrase is the index order of both flag arrays; charactersRefused
    // and the descriptor rely on it through the indices 0, 1 and 2.
    const records::Field allowed[3] = {si::nonPrintableKeyId, si::nonPrintableKey, si::nonPrintablePassphrase};
    for (int i = 0; i < 3; ++i) {
        f.printable[i] = on(info, allowed[i]);
        // Two readings of one permission: charactersRefused goes by the plain flag, while the
        // descriptor shows the flag only where the mask marks it too. A set flag with an unset
        // mask bit gives true in printable and false here.
        f.allowedByMask[i] = f.printable[i] && on(infoMask, allowed[i]);
    }
    if (info != nullptr) {
        // Sent back to the controller in the record of a CHANGE that brings a new key.
        f.reference = std::uint32_t(records::get(info, si::reference));
        f.keyIdMost = std::uint16_t(records::get(info, si::keyIdLength));
        f.keyMost = std::uint16_t(records::get(info, si::maxLockKeyLength));
        f.passphraseMost = std::uint16_t(records::get(info, si::maxSecretKeyLength));
        f.ekm = unsigned(records::get(info, si::supportEKM));
    }
    f.assigned = on(dynamic, di::lockKeyAssigned);
    f.unlockGate = on(dynamic, di::lockKeyFailed);
    if (dynamic != nullptr) {
        f.binding = std::uint8_t(records::get(dynamic, di::lockKeyBinding));
        f.escrowKeys = std::uint8_t(records::get(dynamic, di::escrowKeyCount));
    }
    // Read apart from the count itself, since the mask may be null while the dynamic record is
    // there; the value then stays 0 and the clearing is not offered.
    if (dynamicMask != nullptr) f.escrowMarked = std::uint8_t(records::get(dynamicMask, di::escrowKeyCount));
    return f;
}

// A record that may hold a secret: zeroed when made, wiped when released.
class SecretRecord {
public:
    // The size is fixed here and the vector never grows, so no reallocation can leave an unwiped
    // copy of the bytes behind.
    explicit SecretRecord(std::size_t size) : m_bytes(size, 0) {}
    // A plain memset on memory about to be freed may be dropped by the compiler; explicit_bzero is
    // not. The body runs before the vector releases its storage, so the bytes are still there to
    // wipe.
    ~SecretRecord() { explicit_bzero(m_bytes.data(), m_bytes.size()); }
    // Deleting the copy also keeps the compiler from supplying a move, so a secret stays in one
    // buffer and the pointer from data() holds for the object's whole life.
    SecretRecord(const SecretRecord&) = delete;
    SecretRecord& operator=(const SecretRecord&) = delete;
    unsigned char* data() { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

// A text the caller gave; an absent member, or one of another type, is empty.
class SecretText {
public:
    SecretText() = default;
    // A missing member and one of the wrong type both end as an empty text, so callers that must
    // tell "absent" from "empty" ask has() first.
    SecretText(const json::Object& parameters, const char* name)
    {
        auto found = parameters.Find(name);
        // The type is tested before the cast because static_cast checks nothing at run time.
        if (found != parameters.End() && found->element.type() == json::Type::String)
            m_text = static_cast<const json::String&>(found->element).Value();
    }
    // For an empty text this is harmless: &m_text[0] then refers to the terminator and the count
    // is 0.
    ~SecretText() { explicit_bzero(&m_text[0], m_text.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const std::string& text() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    std::size_t size() const { return m_text.size(); }

private:
    std::string m_text;
};

// Writes the text's full size to the length field but copies at most `most` bytes, so the caller
// must have refused longer texts first. With most at 10, a text of 12 bytes would be stored as
// length 12 with 10 bytes behind it. No terminator is written; the bytes after the text keep the
// zeros SecretRecord put there.
void putText(unsigned char* record, const records::Field& length, const records::Field& field,
             const std::string& text, std::size_t most)
{
    records::put(record, length, text.size());
    std::memcpy(record + field.offset, text.data(), std::min(text.size(), most));
}

// The stored text of a key-id record, at most `most` bytes.
std::string keyText(const unsigned char* record, std::size_t most)
{
    namespace kid = records::qx8_lock_key_id;
    // The stored length is bounded by the field's width as well as by `most`, so a record with too
    // large a length cannot make the read run past the key id. A length of 5 under larger bounds
    // gives five bytes, embedded zero bytes included, because the string is built from a count.
    const std::size_t n = std::min<std::size_t>({std::size_t(records::get(record, kid::length)), kid::keyId.width, most});
    return std::string(reinterpret_cast<const char*>(record + kid::keyId.offset), n);
}

// The drives of a SID bitmap (from byte 8 of a SID record), or the status
// of a failed expansion.
int sidDrives(_COMMAND_HELPER_INFO_8& table, const void* record, std::vector<std::uint32_t>& ids)
{
    // Emptied first, so that the early returns below mean "no drives" and not whatever the
    // caller's list held before.
    ids.clear();
    if (record == nullptr) return 0;
    const std::uint64_t length = records::get(record, records::vx8_array_header::recordSize);
    // Such a record has no bitmap bytes. The test also keeps the unsigned subtraction below from
    // wrapping: with the bitmap at byte 8, a size of 24 leaves 16 bytes to expand, while a size of
    // 4 would give a huge count.
    if (length <= so::DRIVES) return 0;
    int status = 0;
    ids = gen8::persistentIds(table, static_cast<const unsigned char*>(record) + so::DRIVES,
                              std::size_t(length - so::DRIVES), &status);
    return status;
}

// The key actions the controller allows now, for its descriptor and its
// POST alike: ENABLE while it holds no key, DISABLE and CHANGE of a key it
// holds but an external manager's, UNLOCK with the key it holds while a
// drive is locked.
rules::Gen8ControllerSecurityFacts keyActions(gen8::ControllerAccess8& access, const SecurityFacts& f)
{
    rules::Gen8ControllerSecurityFacts allowed;
    if (!f.guarded) return allowed;
    // ENABLE and DISABLE/CHANGE test the same flag the opposite way, so they are never open
    // together. With a key bound to an external manager neither is.
    allowed.enable = !f.assigned;
    allowed.disableOrChange = f.assigned && f.binding != EKM_BINDING;
    // The count of locked drives stands last, so it is taken only when the three flags already
    // allow the unlock.
    allowed.unlock = f.unlockGate && f.unlockWithKey && f.assigned && lockedDriveCount(access) != 0;
    return allowed;
}

}  // namespace

// Builds the descriptor in an order set by the shared parameter block: the facts are copied out
// first, then the SID records, the key id, the suggested key and the drives are read one after
// another, each call reusing the block's result slots. A failed read ends the request with that
// call's error, apart from the key-id read, which falls back to a suggestion, and the per-drive
// queries, which just leave the drive out.
Status ControllerGen8OperationsPlugin::getGen8ControllerSecurityOperations(const RestParams& params,
                                                                          const json::Object&,
                                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // A caller without full access is not refused here. This flag instead holds back the drive
        // lists, the key texts, the key actions and the escrow clearing.
        const bool full = fullAccess(*this);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getGen8CtrlSecurityOps::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Taken before the SID read, which puts its own records in the same slots.
        const SecurityFacts f = securityFacts(block);
        const std::string controllerUri = controllerBase(access);

        // The SID ownership, and the drives under SID control or pending.
        bool sidRead = false;
        // Zeros stand for "not told": with no SID support or a null record the mask's support
        // field reads 0 and the ownership members are left out below.
        unsigned char sid[so::SIZE] = {}, sidMask[so::SIZE] = {};
        json::Array sidDevices, sidPending;
        if (f.sid) {
            const char* failed = "CtrlG8Ops::getGen8CtrlSecurityOps::getCtrlSIDOwnershipInfo failed:nRetValue:%1%";
            // Fills four slots used here: 0 the ownership record, 1 its mask, 2 the controlled
            // drives and 3 the pending ones.
            int status = table.getCtrlSIDOwnershipInfo(&block);
            if (status != 0) return access.commandFailed(status, failed);
            // Copied out because the drive queries in listDrives use the block again, while the
            // ownership is read only when the parameters are built.
            if (block.results[0] != nullptr) std::memcpy(sid, block.results[0], so::SIZE);
            if (block.results[1] != nullptr) std::memcpy(sidMask, block.results[1], so::SIZE);
            std::vector<std::uint32_t> controlled, pending;
            const void* pendingRecord = block.results[3];
            status = sidDrives(table, block.results[2], controlled);
            // Both bitmaps are expanded before either list is built, since building a list runs
            // further commands on the block. The first failed expansion is the one reported.
            if (status == 0) status = sidDrives(table, pendingRecord, pending);
            if (status != 0) return access.commandFailed(status, failed);
            sidRead = true;
            // Turns drive ids into URIs. A drive whose query fails is left out without failing the
            // request, and without full access the list stays empty.
            const auto listDrives = [&](const std::vector<std::uint32_t>& ids, json::Array& uris) {
                for (std::uint32_t id : ids) {
                    block.secondId = id;
                    if (table.getGen8PhysicalDiskAllowedOps(&block) == 0 && full)
                        uris.Insert(json::String(uris::driveBelow(controllerUri, id)));
                }
            };
            listDrives(controlled, sidDevices);
            listDrives(pending, sidPending);
        }
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:getCtrlSecOps: allowNonPrintableCharsIn SecurityKeyID=%1%  "
                                      "SecurityKey=%2% SecretKey=%3%") %
            f.printable[0] % f.printable[1] % f.printable[2];
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:getCtrlSecOps: supportGuardane=%1%  lockKeyAssigned=%2% supportEKM=%3%") %
            f.guarded % f.assigned % f.ekm;

        // The key id the controller holds, or one it suggests, and a suggested key.
        SecretRecord keyId(records::qx8_lock_key_id::SIZE), suggested(records::qx8_lock_key_id::SIZE);
        // A controller that tells no key id, or an empty one, is asked to suggest one.
        int status = table.getGen8ControllerLockKeyKeyID(&block);
        // A successful read can still tell nothing: a null record or a length of 0 counts as no
        // key id and leads to the suggestion as well.
        if (status == 0 && block.results[0] != nullptr &&
            records::get(block.results[0], records::qx8_lock_key_id::length) != 0) {
            std::memcpy(keyId.data(), block.results[0], keyId.size());
        } else {
            if (status != 0)
                utils::formatted_log_t(ERROR, "CtrlGen8RaidPl::getGen8CtrlInfo::getG8CtrlLockKeyID:  failed:nCtrlId:%1%, "
                                              "nRetValue:%2%") %
                    access.controllerId() % status;
            // Here slot 0 works the other way round: it hands the helper a buffer to fill. It is
            // cleared right after the call, so the block does not keep a pointer to memory keyId
            // will wipe and release.
            block.results[0] = keyId.data();
            status = table.suggestGen8ControllerLockKeyKeyID(&block);
            block.results[0] = nullptr;
            // A failed read of the key id was only logged, but without a suggestion in its place
            // there is nothing left to offer, so this failure ends the request.
            if (status != 0)
                return access.commandFailed(
                    status, "CtrlG8Ops::getGen8CtrlSecurityOps::suggestGen8ControllerLockKeyKeyID failed:nRetValue:%1%");
        }
        // The suggested key comes back in a record of the same layout as a key id, which is why
        // keyText can read both.
        block.results[0] = suggested.data();
        status = table.suggestGen8ControllerLockKey(&block);
        block.results[0] = nullptr;
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::getGen8CtrlSecurityOps::suggestGen8CtrlLockKey failed:nRetValue:%1%");

        rules::Gen8ControllerSecurityFacts allowed;
        std::string keyIdText, keyText_;
        bool keyInputs = false;
        // Otherwise `allowed` keeps its initial state, no key texts are extracted and keyInputs
        // stays false.
        if (full && f.guarded) {
            allowed = keyActions(access, f);
            if (allowed.enable) {
                keyIdText = keyText(keyId.data(), records::qx8_lock_key_id::keyId.width);
                keyText_ = keyText(suggested.data(), records::qx8_lock_key_id::keyId.width);
                keyInputs = true;
            } else if (allowed.disableOrChange) {
                // The key id of a held key is shown as a C string: one byte less than the field's
                // width, then cut at the first zero byte. The bytes "ab", 0, "c" give "ab"; with
                // no zero byte find returns npos and substr keeps the whole text.
                keyIdText = keyText(keyId.data(), records::qx8_lock_key_id::keyId.width - 1);
                keyIdText = keyIdText.substr(0, keyIdText.find('\0'));
                keyText_ = keyText(suggested.data(), records::qx8_lock_key_id::keyId.width);
                utils::StringHelper::trim(keyText_);
                keyInputs = true;
            }
        }

        // The drives that may be secured as JBOD drives.
        gen8::fillBlock(block, access.controllerId(), access.serverId(), access.session());
        status = 0;
        const std::vector<std::uint32_t> drives = listed(access, true, ALL_DRIVES, 0, &status);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::getGen8CtrlSecurityOps::getGen8PDsList failed:nRetValue:%1%");
        json::Array candidates;
        for (std::uint32_t d : drives) {
            block.secondId = d;
            namespace ao = records::qx8_pd_allowed_ops;
            // The order of the tests matters: the query must have succeeded and given a record
            // before its fields are read. A drive needs both flags; one that may enable security
            // but is not marked jbodSecurable is no candidate.
            if (table.getGen8PhysicalDiskAllowedOps(&block) == 0 && full && block.results[0] != nullptr &&
                records::get(block.results[0], ao::enableSecurity) != 0 &&
                records::get(block.results[0], ao::jbodSecurable) != 0)
                candidates.Insert(json::String(uris::driveBelow(controllerUri, d)));
        }
        // Needs the feature, the mask's mark and at least one key: a count of 2 with a mask value
        // of 0 does not offer the clearing.
        allowed.clearEscrow = full && f.escrowClear && f.escrowMarked != 0 && f.escrowKeys != 0;
        // A failed SID read has already returned, so this is true exactly when the controller
        // supports SID credentials.
        allowed.sidOwnership = sidRead;

        OperationDescriptor security(access.requestUri(), controllerUri, "CONTROLLER", "SECURITY");
        // The same rule function judges the key actions of a POST, so what is shown as allowed and
        // what is accepted follow one rule.
        security.actions = rules::gen8ControllerSecurity(allowed);
        // The drives each drive's SECURITY may secure as JBOD are shown
        // with or without another action allowed.
        bool anyAllowed = !candidates.Empty();
        // Starts from the candidates and goes true with the first allowed action; if it stays
        // false, the descriptor carries no parameters at all.
        for (const OperationAction& a : security.actions) anyAllowed = anyAllowed || a.allowed;
        if (anyAllowed) {
            json::Object& p = security.parameters;
            p["allowNonPrintableCharsInSecurityKeyId"] = f.allowedByMask[0];
            p["allowNonPrintableCharsInSecurityKey"] = f.allowedByMask[1];
            p["allowNonPrintableCharsInSecretKey"] = f.allowedByMask[2];
            // Set only together with the two texts, so a caller who may neither enable nor change
            // the key sees neither of them.
            if (keyInputs) {
                p["securityKeyId"] = keyIdText;
                p["securityKey"] = keyText_;
            }
            p["keyIdLength"] = double(f.keyIdMost);
            p["maxLockKeyLength"] = double(f.keyMost);
            p["maxSecretKeyLength"] = double(f.passphraseMost);
            if (f.guarded) {
                json::Array modes;
                modes.Insert(json::String("LKM"));
                p["allowedMode"] = modes;
            }
            if (!candidates.Empty()) p["physicalDevices"] = candidates;
            // The values are shown only if the mask marks the support field; the record's own
            // values are not enough.
            if (sidRead && records::get(sidMask, so::support) != 0) {
                const unsigned current = unsigned(records::get(sid, so::current));
                const unsigned pending = unsigned(records::get(sid, so::pending));
                const unsigned fallback = unsigned(records::get(sid, so::fallback));
                // Current and default ownership are shown only as 1 or 2, while a pending 0 is
                // shown too. With current 0, pending 0 and default 2, the descriptor has
                // pendingOwnership 0 and defaultSIDOwnership 2 and no currentOwnership.
                if (current == 1 || current == 2) p["currentOwnership"] = double(current);
                if (pending <= 2) p["pendingOwnership"] = double(pending);
                if (fallback == 1 || fallback == 2) p["defaultSIDOwnership"] = double(fallback);
                json::Array supported;
                if (records::get(sid, so::msidSupported) != 0) supported.Insert(json::String("MSID"));
                if (records::get(sid, so::fwSupported) != 0) supported.Insert(json::String("FW"));
                if (!supported.Empty()) p["supportedSIDOwnership"] = supported;
            }
            if (!sidDevices.Empty()) p["SIDPhysicalDevices"] = sidDevices;
            if (!sidPending.Empty()) p["SIDPendingPhysicalDevices"] = sidPending;
            security.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        }
        // Wiped by hand because these are plain strings, not SecretText; the key text follows once
        // the answer is built.
        explicit_bzero(&keyIdText[0], keyIdText.size());
        answers::success(response);
        response["value"] = security.value(
            {"type", "subType", "action", "isAllowed", "isProgressAvailable", "state", "isRebootRequired"});
        explicit_bzero(&keyText_[0], keyText_.size());
        return OK;
    });
}

namespace {

// The texts of a key request, checked for the bytes their fields take.
struct KeyTexts {
    // Since SecretText cannot be copied, neither can this struct: it is passed by reference, and
    // the three texts are wiped when it goes out of scope.
    SecretText keyId, key, passphrase;
    explicit KeyTexts(const json::Object& parameters)
        : keyId(parameters, "securityKeyId"), key(parameters, "securityKey"), passphrase(parameters, "passPhrase")
    {
    }
};

// The first text holding a byte its field does not take, or none.
bool charactersRefused(const KeyTexts& t, const SecurityFacts& f, json::Object& response, std::uint32_t controllerId,
                       Status& refusal)
{
    // Writes the answer and the status, then returns true, so each check below can refuse in a
    // single return. The log names the controller and not the text.
    const auto refuse = [&](answers::SecurityText which) {
        utils::formatted_log_t(ERROR, "CtrlG8Ops:postGen8CtrlSecOps:createGen8ControllerLockKey failed "
                                      "bInvalidCharDetected nCtrlId:%1%") %
            controllerId;
        refusal = answers::invalidSecurityText(response, which);
        return true;
    };
    // Checked on copies, so that the helpers' non-const signature leaves the texts alone.
    const auto displayable = [](const std::string& text) {
        std::string copy = text;
        // The verdict is kept in a local so that the copy can be wiped before returning.
        const bool ok = utils::StringHelper::isValidRangeForDisplay(copy);
        explicit_bzero(&copy[0], copy.size());
        return ok;
    };
    // The key is held to the password range, the key id and the passphrase to the display range.
    const auto typable = [](const std::string& text) {
        std::string copy = text;
        const bool ok = utils::StringHelper::isValidRangeForPassword(copy);
        explicit_bzero(&copy[0], copy.size());
        return ok;
    };
    // Checked in the order key id, key, passphrase; with several bad texts the answer names the
    // first. An empty text is skipped, as is one whose field allows non-printable bytes.
    if (!f.printable[0] && !t.keyId.empty() && !displayable(t.keyId.text())) return refuse(answers::SecurityText::KEY_ID);
    if (!f.printable[1] && !t.key.empty() && !typable(t.key.text())) return refuse(answers::SecurityText::KEY);
    if (!f.printable[2] && !t.passphrase.empty() && !displayable(t.passphrase.text()))
        return refuse(answers::SecurityText::PASSPHRASE);
    return false;
}

// The key mode's binding: "EKM" 3, "LKM" by the texts taken; false for any other mode.
bool modeBinding(const json::Object& parameters, bool keyTaken, bool passphraseTaken, std::uint8_t& binding)
{
    // The caller must have made sure that "mode" is present: the iterator is used without
    // comparing it to End().
    auto mode = parameters.Find("mode");
    if (mode->element.type() != json::Type::String) return false;
    const std::string name = static_cast<const json::String&>(mode->element).Value();
    if (name == "EKM") {
        binding = EKM_BINDING;
        return true;
    }
    if (name != "LKM") return false;
    // For LKM, key and passphrase give 2, a key alone gives 1, and no key gives 0 even if a
    // passphrase came with the request.
    binding = keyTaken ? (passphraseTaken ? 2 : 1) : 0;
    return true;
}

// The pointer refers into the request and holds only as long as that does. Null stands for an
// absent member as well as for one that is not an object, so each action that reads parameters
// checks it first.
const json::Object* parametersOf(const json::Object& request)
{
    auto found = request.Find("parameters");
    if (found == request.End() || found->element.type() != json::Type::Object) return nullptr;
    return &static_cast<const json::Object&>(found->element);
}

// Tests presence only, not type: a "verification" given as a number passes here and then reads as
// an empty SecretText.
bool has(const json::Object& object, const char* name) { return object.Find(name) != object.End(); }

}  // namespace

// Carries out one action in stages: permission, controller information, the descriptor's rule for
// the key actions, then the branch for the action's name. Each branch checks its own parameters
// before it sends anything, and clears the block slots that point at its secret records right
// after the call, before those records are wiped and released.
Status ControllerGen8OperationsPlugin::postGen8ControllerSecurityOperations(const RestParams& params,
                                                                           const json::Object& request,
                                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops:postGen8CtrlSecOps: getControllerInfo failed nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const SecurityFacts f = securityFacts(block);
        // The route takes only the words the descriptor names, whatever
        // the controller supports.
        const std::string name = static_cast<const json::String&>(request["action"]).Value();
        // What the descriptor offers false is refused before anything is read.
        if ((name == "ENABLE" || name == "CHANGE" || name == "DISABLE" || name == "UNLOCK") &&
            !rules::allows(rules::gen8ControllerSecurity(keyActions(access, f)), name))
            return answers::actionNotTaken(response);
        if (!f.guarded) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops:postGen8CtrlSecOps: Security not supported failed nCtrlId:%1%, "
                                          "nRetValue:%2%") %
                access.controllerId() % 0;
            return answers::operationNotSupported(response);
        }
        // May be null; DISABLE and CLEAR-ESCROW never use it.
        const json::Object* parameters = parametersOf(request);
        const std::uint32_t controllerId = access.controllerId();

        if (name == "ENABLE" || name == "CHANGE") {
            const bool enable = name == "ENABLE";
            utils::formatted_log_t(DEBUG, enable ? "CtrlG8Ops:postGen8CtrlSecOps: Going to Enable Security"
                                                 : "CtrlG8Ops:postGen8CtrlSecOps: Going to change Security");
            if (parameters == nullptr || !has(*parameters, "mode"))
                return answers::memberAbsent(response, "parameters.mode");
            // CHANGE must also bring the present key, which goes to the controller in a second
            // record.
            if (!enable && !has(*parameters, "verification"))
                return answers::memberAbsent(response, "parameters.verification");
            // Built only after the null check above, since it reads through the pointer.
            const KeyTexts t(*parameters);
            Status refusal = OK;
            if (charactersRefused(t, f, response, controllerId, refusal)) return refusal;
            std::uint8_t binding = 0;
            if (!modeBinding(*parameters, !t.key.empty(), !t.passphrase.empty(), binding))
                return answers::invalidUriParameter(response);
            // A text longer than the controller takes, or than its field
            // holds, is refused: a key cut short would not be the caller's.
            const SecretText verification(*parameters, "verification");
            // For a CHANGE the passphrase may fill all but the last byte of its field, so that
            // byte stays zero.
            const std::size_t passphraseField = enable ? lk::TEXT : lk::TEXT - 1;
            // The smaller of the controller's limit and the field's size rules: with a limit of
            // 16, a key id of 17 bytes is refused even if the field has room. The verification
            // text is held to its field alone. These tests are what putText relies on below.
            if (t.keyId.size() > std::min<std::size_t>(f.keyIdMost, lk::TEXT) ||
                t.key.size() > std::min<std::size_t>(f.keyMost, lk::TEXT) ||
                t.passphrase.size() > std::min<std::size_t>(f.passphraseMost, passphraseField) ||
                verification.size() > lk::TEXT)
                return answers::invalidUriParameter(response);
            if (enable)
                utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps:Enable: lockKeyBinding:=%1%") % unsigned(binding);

            // Starts as zeros, so a text that was not given leaves its "taken" flag and its length
            // at 0.
            SecretRecord record(lk::SIZE);
            unsigned char* r = record.data();
            records::put(r, lk::controllerId, controllerId);
            if (!t.passphrase.empty()) {
                records::put(r, lk::passphraseTaken, 1);
                putText(r, lk::passphraseLength, lk::passphrase, t.passphrase.text(), passphraseField);
            } else if (!enable) {
                records::put(r, lk::passphraseLength, 0);
            }
            if (!t.key.empty()) {
                records::put(r, lk::keyTaken, 1);
                putText(r, lk::keyLength, lk::key, t.key.text(), lk::TEXT);
                // Comes from the controller's information, not from the request.
                records::put(r, lk::portable, f.portable ? 1 : 0);
                if (!enable) records::put(r, lk::reference, f.reference);
                // On ENABLE the binding goes in only along with a key; a record without one keeps
                // 0. CHANGE writes it in either case, just below.
                if (enable) records::put(r, lk::binding, binding);
            }
            if (!enable) records::put(r, lk::binding, binding);
            if (!t.keyId.empty()) {
                records::put(r, lk::keyIdTaken, 1);
                putText(r, lk::keyIdLength, lk::keyId, t.keyId.text(), lk::TEXT);
            }
            block.results[0] = r;
            if (enable) {
                const int status = table.createGen8ControllerLockKey(&block);
                // Cleared before the status is looked at, so the failure path too leaves no
                // pointer to the record in the block.
                block.results[0] = nullptr;
                if (status != 0)
                    return access.commandFailed(status, "CtrlG8Ops:postGen8CtrlSecOps:createGen8ControllerLockKey failed "
                                                        "nRetValue:%1%");
                return answers::success(response);
            }
            namespace v = records::qx8_lock_key_verification;
            SecretRecord current(v::SIZE);
            // The binding of the key now in place, not the new one: this record proves the present
            // key, while the new binding travels in the first record.
            records::put(current.data(), v::binding, f.binding);
            records::put(current.data(), v::portable, f.portable ? 1 : 0);
            putText(current.data(), v::length, v::text, verification.text(), lk::TEXT);
            block.results[1] = current.data();
            const int status = table.changeGen8ControllerLockKey(&block);
            block.results[0] = block.results[1] = nullptr;
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops:postGen8CtrlSecOps:changeGen8ControllerLockKey failed "
                                                    "nRetValue:%1%");
            return answers::success(response);
        }

        if (name == "DISABLE") {
            utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps: Going to disable Security");
            const int status = table.deleteGen8ControllerLockKey(&block);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops:postGen8CtrlSecOps:deleteGen8ControllerLockKey failed "
                                                    "nRetValue:%1%");
            return answers::success(response);
        }

        if (name == "UNLOCK") {
            utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps: Unlock drives");
            if (parameters == nullptr || !has(*parameters, "verification"))
                return answers::memberAbsent(response, "parameters.verification");
            // Optional, unlike the verification: without it the unlock record carries a key-id
            // length of 0.
            const SecretText keyId(*parameters, "securityKeyId");
            const SecretText verification(*parameters, "verification");
            if (keyId.size() > lk::TEXT || verification.size() > lk::TEXT) return answers::invalidUriParameter(response);

            // The scan gets a block of its own, so its result lists stay apart from the slots the
            // unlock command uses afterwards.
            std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> scan = gen8::blockLike(block);
            const int scanned = table.scanGen8ForeignConfigration(scan.get());
            // The scan's lists are the caller's to release, whatever it answered.
            struct Released {
                _COMMAND_HELPER_INFO_8& table;
                // The first two are the scan's lists; the third is filled in later with the list
                // of unlocked drives, so one destructor releases all three on every way out.
                void* buffers[3];
                ~Released()
                {
                    for (void* b : buffers)
                        if (b != nullptr) table.freeGen8HelperMem(b);
                }
            } held{table, {scan->results[0], scan->results[1], nullptr}};
            // This status is not yet a failure. Report code 4 says that locked drives were found,
            // which is just what an unlock needs, so only other codes end the request here.
            if (scanned == SCAN_INCOMPLETE) {
                const ErrorHandler::Report report = ErrorHandler::failureReport(scan.get(), scanned);
                if (report.code != SCAN_FOUND_LOCKED) {
                    utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8CtrlSecurityOp::Scan Foreign config data failed "
                                                  "return: .  %1%") %
                        scanned;
                    utils::formatted_log_t(ERROR, "ForeignConfigGen8Plugin::clear::Scan Foreign config data failed "
                                                  "message.  %1%") %
                        report.code;
                    answers::setStatus(response, report.code, report.text);
                    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
                }
                utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps:scanGen8ForeignConfigration: locked pds "
                                              "present after scan");
            } else if (scanned == 0) {
                utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps:scanGen8ForeignConfigration: success");
            } else {
                utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps:scanGen8ForeignConfigration: failure");
                return answers::invalidUriParameter(response);
            }
            // Still owned by `held`: it is passed to the unlock command below and must not be
            // released before that. A null or empty list means there is nothing to unlock, even
            // after a scan that answered 0.
            void* locked = scan->results[1];
            if (locked == nullptr || records::get(locked, records::vx8_array_header::countCopy) == 0)
                return answers::invalidUriParameter(response);

            namespace uk = records::qx8_unlock_key;
            SecretRecord unlock(uk::SIZE);
            putText(unlock.data(), uk::keyIdLength, uk::keyId, keyId.text(), lk::TEXT);
            records::put(unlock.data(), uk::apply, 1);
            records::put(unlock.data(), uk::portable, f.portable ? 1 : 0);
            // The request's "verification" is the key itself here. Its size was checked against
            // the field above, before the scan was run.
            putText(unlock.data(), uk::length, uk::key, verification.text(), lk::TEXT);
            block.results[0] = unlock.data();
            block.results[1] = nullptr;
            const int status = table.applyGen8PhysicalDiskLockKey(&block, locked);
            block.results[0] = nullptr;
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops:postGen8CtrlSecOps:applyGen8PhysicalDiskLockKey "
                                                    "failednRetValue:%1%");
            // From here on `held` releases the list, also if building the answer throws. The slot
            // is cleared so that the block does not keep a pointer to it.
            held.buffers[2] = block.results[2];
            block.results[2] = nullptr;
            std::vector<std::uint32_t> unlocked;
            // No list from the controller counts as no drives. Unlike a SID bitmap, this one is
            // expanded with a fixed size.
            if (held.buffers[2] != nullptr)
                unlocked = gen8::persistentIds(table, held.buffers[2], records::qx8_unlocked_drives::SIZE);
            json::Array uris;
            for (std::uint32_t id : unlocked) {
                utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps:applyGen8PhysicalDiskLockKey: PD "
                                              "persistentId=%1%") %
                    id;
                uris.Insert(json::String(uris::driveBelow(controllerBase(access), id)));
            }
            // The member is added only if at least one drive was unlocked; otherwise the answer is
            // a success without a list.
            if (!uris.Empty()) response["value"]["properties"]["unLockedPhysicalDevices"] = uris;
            return answers::success(response);
        }

        if (name == "CLEAR-ESCROW") {
            utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps: Process Clear escrow");
            // With no escrow keys held there is nothing to delete, and the controller is not
            // asked.
            if (f.escrowKeys == 0) return answers::invalidUriParameter(response);
            const int status = table.deleteGen8ControllerEscrowKeys(&block);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops:postGen8CtrlSecOps:deleteGen8ControllerEscrowKeys failed "
                                                    "nRetValue:%1%");
            return answers::success(response);
        }

        if (name == "SIDOwnership") {
            utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlSecOps: Process SID Ownership change");
            if (!f.sid || parameters == nullptr) return answers::invalidUriParameter(response);
            // Stays 0 if the member is absent, is not a string or is neither of the two words.
            std::uint8_t owner = 0;
            auto wanted = parameters->Find("SIDOWNERSHIP");
            if (wanted != parameters->End() && wanted->element.type() == json::Type::String) {
                const std::string text = static_cast<const json::String&>(wanted->element).Value();
                // The comparison is exact and case-sensitive: "FW" gives so::FW and "MSID" gives
                // so::MSID, while "fw" gives 0.
                owner = text == "FW" ? so::FW : text == "MSID" ? so::MSID : 0;
            }
            // The new owner travels in the block's inputs, not in a record, so there is no result
            // slot to clear afterwards.
            block.inputs[0] = owner;
            const int status = table.setCtrlSIDOwnership(&block);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops:postGen8CtrlSecOps:setCtrlSIDOwnership failed nRetValue:%1%");
            return answers::success(response);
        }
        // Reached by an action name that matches none of the branches above.
        return answers::invalidUriParameter(response);
    });
}

}  // namespace plugins
