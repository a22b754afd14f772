// Record builders and the fake command tables of the event tests.

#include "EventFixtures.h"

#include <cstdlib>

#include "libctlstore/Records.h"
#include "libsysbase/Preferences.h"

namespace fixtures {

namespace {

// Stores the low width bytes of value, lowest byte first whatever the host's order, and drops
// higher bits: 0x1234 with width 2 becomes 0x34, 0x12. No bounds are checked, so the caller keeps
// offset plus width inside the argument area.
void putLE(unsigned char* at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

const std::uint32_t AREA = records::qx_evt_detail::ARGS_OFFSET;

}  // namespace

Gen7Record::Gen7Record(int argType, std::uint32_t code, std::uint16_t locale)
{
    records::put(record.bytes, records::qx_evt_detail::argType, static_cast<std::uint64_t>(argType));
    records::put(record.bytes, records::qx_evt_detail::code, code);
    records::put(record.bytes, records::qx_evt_detail::locale, locale);
}
// The comma runs the write and then yields *this, so setters can be chained on one record.
Gen7Record& Gen7Record::u8(std::uint32_t at, std::uint64_t v) { return putLE(record.bytes + AREA + at, v, 1), *this; }
Gen7Record& Gen7Record::u16(std::uint32_t at, std::uint64_t v) { return putLE(record.bytes + AREA + at, v, 2), *this; }
Gen7Record& Gen7Record::u32(std::uint32_t at, std::uint64_t v) { return putLE(record.bytes + AREA + at, v, 4), *this; }
Gen7Record& Gen7Record::u64(std::uint32_t at, std::uint64_t v) { return putLE(record.bytes + AREA + at, v, 8), *this; }
Gen7Record& Gen7Record::text(std::uint32_t at, const std::string& value)
{
    // Copies the characters without a terminator; the text ends at the zeros already in the
    // record, or runs on into whatever an earlier setter put behind it.
    std::memcpy(record.bytes + AREA + at, value.data(), value.size());
    return *this;
}
Gen7Record& Gen7Record::fill(std::uint32_t at, std::uint32_t count, unsigned char value)
{
    std::memset(record.bytes + AREA + at, value, count);
    return *this;
}

// The argument block gets its final size here. The setters write through data() and never grow it,
// so an offset plus its width must stay within areaLength.
Gen8Event::Gen8Event(int argType, std::uint32_t areaLength, std::uint16_t locale)
    : arguments(8 + areaLength, 0)
{
    records::put(record.data(), records::qx8_evt_record::argType, static_cast<std::uint64_t>(argType));
    records::put(record.data(), records::qx8_evt_record::locale, locale);
    // The stored length counts the eight bytes in front of the area as well: the default area of
    // 256 gives a block of 264 bytes that says 264.
    records::put(arguments.data(), records::qx8_evt_arg_block::length, 8 + areaLength);
}
Gen8Event& Gen8Event::u8(std::uint32_t at, std::uint64_t v) { return putLE(arguments.data() + 8 + at, v, 1), *this; }
Gen8Event& Gen8Event::u16(std::uint32_t at, std::uint64_t v) { return putLE(arguments.data() + 8 + at, v, 2), *this; }
Gen8Event& Gen8Event::u32(std::uint32_t at, std::uint64_t v) { return putLE(arguments.data() + 8 + at, v, 4), *this; }
Gen8Event& Gen8Event::u64(std::uint32_t at, std::uint64_t v) { return putLE(arguments.data() + 8 + at, v, 8), *this; }
Gen8Event& Gen8Event::text(std::uint32_t at, const std::string& value)
{
    std::memcpy(arguments.data() + 8 + at, value.data(), value.size());
    return *this;
}
// Built from the addresses of the three vectors' data, so the builder must outlive any use of the
// result.
_ZALTRA_GEN8_EVENT Gen8Event::wrapper() const { return {record.data(), description.data(), arguments.data()}; }

TableState& state()
{
    // One state for the whole process, made at the first call. Nothing here resets it, so a test
    // that needs the defaults assigns a fresh TableState.
    static TableState current;
    return current;
}

namespace {

int controllerInfo(uint32_t, _QX_CTRL_INFO* out, const char*, const char*)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    // The option bytes are written even when the status returned below reports a failure.
    records::put(bytes, records::qx_ctrl_info::adapterOperations2, state().eventOptions);
    records::put(bytes, records::qx_ctrl_info::adapterOperations2b, state().enclosureOptions);
    return state().controllerInfoStatus;
}

int genName(uint32_t, char* kind, const char*, const char*)
{
    // Writes exactly four bytes: "QX" is padded with two zeros, while a kind of four or more
    // characters arrives without a terminator.
    std::strncpy(kind, state().kind.c_str(), 4);
    return 0;
}

int pdInfo(uint32_t, uint16_t, _QX_PD_INFO* out, const char*, const char*)
{
    // A failure returns before anything is written, so the caller's buffer keeps what it held.
    if (state().pdInfoStatus != 0) return state().pdInfoStatus;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    records::put(bytes, records::qx_pd_info::deviceType, state().pdDeviceType);
    records::put(bytes, records::qx_pd_info::progressActive, state().pdActive);
    records::put(bytes, records::qx_pd_info::progressPausedWord, state().pdPausedWord);
    return 0;
}

int ldList(uint32_t, _QX_LD_LIST* out, const char*, const char*)
{
    namespace L = records::qx_ld_list;
    std::uint32_t count = 0;
    // count advances only on a match, so the listed drives fill the entries from 0 without gaps.
    // With ldListed 5, id 5 lands in entry 0 and count is 1; a value past the last id gives an
    // empty list.
    for (std::uint32_t id = 0; id < L::entries.count; ++id)
        if (state().ldListed < 0 || std::uint32_t(state().ldListed) == id)
            records::put(out->bytes, L::entries.at(count++, L::entry::targetId), id);
    records::put(out->bytes, L::count, count);
    return 0;
}
int ldInfo(uint32_t, uint8_t, _QX_LD_INFO* out, const char*, const char*)
{
    // Counted ahead of the status check, so failed reads count too.
    ++state().ldInfoReads;
    if (state().ldInfoStatus != 0) return state().ldInfoStatus;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    records::put(bytes, records::qx_ld_info::progressActive, state().ldActive);
    records::put(bytes, records::qx_ld_info::progressPausedWord, state().ldPausedWord);
    return 0;
}

int pciOem(uint32_t, void* out, const char*, const char*)
{
    records::put(out, records::qx_pci_oem_info::oemType, state().oemType);
    return state().oemStatus;
}

int hostInfo(uint32_t, void* out, const char*, const char*)
{
    if (state().hostStatus != 0) return state().hostStatus;
    records::put(out, records::qx_host_info::slot, state().hostSlot);
    return 0;
}

int connectors(uint32_t, _QX_SAS_CONNECTORS* out, const char*, const char*)
{
    namespace C = records::qx_sas_connectors;
    for (std::uint32_t i = 0; i < C::entries.count; ++i) {
        const std::string name = "C" + std::to_string(i);
        std::memcpy(out->bytes + C::entries.at(i, C::entry::name).offset, name.c_str(), name.size());
    }
    return state().connectorStatus;
}

int enclosureStatus(uint32_t, uint16_t, void*, const char*, const char*, uint32_t) { return state().enclosureStatus; }

// Goes up in gen8Info and down in gen8Free; a value above zero after a call means a result buffer
// was not given back.
int gen8Held = 0;

int gen8Info(_COMMAND_HELPER_8_PARAMETERS* params)
{
    if (state().gen8InfoStatus != 0) return state().gen8InfoStatus;
    // The buffer starts zeroed and passes to the caller through results[0]. It has to come back
    // through gen8Free, which pairs calloc with free and keeps the count right.
    unsigned char* info = static_cast<unsigned char*>(std::calloc(336, 1));
    info[282] = state().gen8Naming;
    params->results[0] = info;
    ++gen8Held;
    return 0;
}

int gen8Free(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (params->results[i] != nullptr) {
            std::free(params->results[i]);
            // Clearing the slot makes a second call skip it, so nothing is freed or counted down
            // twice.
            params->results[i] = nullptr;
            --gen8Held;
        }
    return 0;
}

}  // namespace

const _COMMAND_HELPER_INFO* gen7Table()
{
    // The lambda runs once, at the first call. t{} leaves the slots not assigned below null, and
    // the returned address stays valid for the whole run.
    static _COMMAND_HELPER_INFO table = [] {
        _COMMAND_HELPER_INFO t{};
        t.getControllerInfo = controllerInfo;
        t.getControllerGenName = genName;
        t.getPhysicalDeviceInfo = pdInfo;
        t.getLogicalDriveList = ldList;
        t.getLogicalDriveInfo = ldInfo;
        t.getControllerPCIOEMInfo = pciOem;
        t.getHostInformation = hostInfo;
        t.getSASConnectors = connectors;
        t.getEnclosureStatus = enclosureStatus;
        t.getEnclosureStatusExt = enclosureStatus;
        return t;
    }();
    return &table;
}

const _COMMAND_HELPER_INFO_8* gen8Table()
{
    static _COMMAND_HELPER_INFO_8 table = [] {
        _COMMAND_HELPER_INFO_8 t{};
        t.getGen8ControllerInfo = gen8Info;
        t.freeHelperAllocatedMemory = gen8Free;
        return t;
    }();
    return &table;
}

int gen8BuffersHeld() { return gen8Held; }

json::UnknownElement parse(const std::string& text)
{
    // The text is wrapped as member "v" because the reader fills an object; this way a bare
    // number, string or array can be parsed too.
    json::Object holder;
    json::Reader::Read(holder, "{\"v\": " + text + "}");
    return holder["v"];
}

std::string show(const json::UnknownElement& element) { return json::Writer::ToString(element); }

std::string controllerPath(const char* generation, unsigned int controllerId)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/srv/controllers/" + generation +
           "/" + std::to_string(controllerId);
}

std::string withPath(std::string text, const std::string& path)
{
    // The search resumes behind the inserted path, so a path that itself contains "$C" is not
    // expanded again and the loop ends.
    for (std::size_t at = text.find("$C"); at != std::string::npos; at = text.find("$C", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

}  // namespace fixtures
