#pragma once
// What the walks of the write-route table share: which row of the table a
// request the walk sends stands for, by its verb and path, and which lines
// of the simulator's trace sent something that writes.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libfcgicmd/RestApi.h"

namespace e2e {

// Whether a request's path is one the pattern serves: as many segments,
// literals equal without case, a braced segment any.
inline bool serves(const char* pattern, const std::string& path)
{
    const auto segments = [](const std::string& text) {
        std::vector<std::string> out;
        std::string part;
        for (char c : text + "/") {
            if (c != '/') {
                part += char(std::tolower(static_cast<unsigned char>(c)));
                continue;
            }
            if (!part.empty()) out.push_back(part);
            part.clear();
        }
        return out;
    };
    const std::vector<std::string> p = segments(pattern), r = segments(path);
    if (p.size() != r.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!(p[i].front() == '{' && p[i].back() == '}') && p[i] != r[i]) return false;
    return true;
}

// A writing verb by its name, and its name.
inline http::RestApi::RestVerb_ verbOf(const std::string& method)
{
    return method == "POST" ? http::RestApi::POST : method == "PUT" ? http::RestApi::PUT : http::RestApi::DELETE;
}
inline const char* verbName(http::RestApi::RestVerb_ verb)
{
    return verb == http::RestApi::POST ? "POST" : verb == http::RestApi::PUT ? "PUT" : "DELETE";
}

// Whether a line of the simulator's trace sent something that may write.
// An older command counts unless the simulator answered it as a read: a
// library command its registry marks a write, and a DCMD whose frame
// hands anything to the controller (a command of direction "both" sent
// so reads or writes as its frame says), but the manufacturing page's
// read. A Gen8 DCMD counts unless its
// opcode is one of the reads the command catalogue names, whatever
// buffers come back; a Gen8 library command counts unless it is one of
// the library's reads named here, or, for a command sent in several forms
// (its trace line names the form), one of the forms named here that read.
// A read added later and not named here shows as a write: the walks see
// too much, never too little.
inline bool sendsWrite(const std::string& line)
{
    if (line.rfind("vorlex8 ", 0) == 0) {
        namespace g8 = opcodes::gen8;
        const std::size_t at = line.find(" opcode=");
        if (at == std::string::npos) {
            namespace lib = g8::lib;
            namespace form = g8::lib::form;
            static const std::vector<lib::Code> LIBRARY_READS = {
                lib::INIT,
                lib::AEN_REGISTER,
                lib::AEN_REMOVE,
                lib::CTRL_LIST,
                lib::PCI_INFO,
                lib::BOOT_DEVICES,
                lib::COMPONENT_VERSIONS,
                lib::IMAGE_DETAILS,
                lib::LIBRARY_CACHE_REFRESH,
                lib::DIAG_BUFFER_PAGE_INFO,
                lib::DIAG_BUFFER_READ,
                lib::EVENT_SEQ_NUMBER,
                lib::EVENT_COUNT,
                lib::EVENT_LOG,
                lib::EVENT_PRINT_STRINGS,
            };
            static const std::vector<std::pair<lib::Code, unsigned>> FORM_READS = {
                {lib::IMAGE_DOWNLOAD, form::ACTIVATION_STATUS},
                {lib::RTT, form::RTT_READ_PARAMS},
                {lib::RTT, form::RTT_READ_BUFFER},
                {lib::RTT, form::RTT_READ_HEADER},
                {lib::CONFIG_PAGE, form::PAGE_HEADER},
                {lib::CONFIG_PAGE, records::qx8_config_page::READ_CURRENT},
                {lib::MPI, form::MPI_IOC_FACTS},
                {lib::MPI, form::MPI_DIAG_BUFFER_UPLOAD},
                {lib::SCSI, form::SCSI_INQUIRY},
                {lib::SCSI, form::SCSI_RECEIVE_DIAGNOSTIC},
                {lib::SCSI, form::SCSI_READ_10},
            };
            const lib::Code code = lib::Code(std::strtoul(line.c_str() + 8, nullptr, 16));
            if (std::find(LIBRARY_READS.begin(), LIBRARY_READS.end(), code) != LIBRARY_READS.end()) return false;
            const std::size_t named = line.find(" form=");
            if (named == std::string::npos) return true;
            const unsigned sent = unsigned(std::strtoul(line.c_str() + named + 6, nullptr, 16));
            return std::find(FORM_READS.begin(), FORM_READS.end(), std::make_pair(code, sent)) == FORM_READS.end();
        }
        static const std::vector<opcodes::Opcode> READS = {
            g8::GET_QUERY_LIST, g8::GET_CTRL_INFO, g8::GET_CTRL_PROPS, g8::GET_PATROL_READ_STATUS,
            g8::GET_PATROL_READ_PROPS, g8::GET_CC_SCHEDULE_STATUS, g8::GET_CC_SCHEDULE_PROPS,
            g8::SUGGEST_CTRL_LOCK_KEY, g8::GET_CTRL_LOCK_KEY_KEY_ID, g8::SUGGEST_CTRL_LOCK_KEY_KEY_ID,
            g8::GET_CTRL_PERSONALITY_INFO, g8::GET_HOST_INFO, g8::GET_SNAPDUMP_PROPS, g8::READ_SNAPDUMP_INFO,
            g8::READ_SNAPDUMP_DATA, g8::GET_CTRL_SID_OWNERSHIP_INFO, g8::GET_PD_INFO, g8::GET_PD_LUNS_INFO,
            g8::GET_PD_PROGRESS, g8::GET_PD_PROGRESS_ARRAY, g8::GET_PD_ALLOWED_OPS, g8::GET_PD_ALLOWED_OPS_ARRAY,
            g8::GET_PD_LOCK_KEY_KEY_ID, g8::GET_PD_ERASE_INFO, g8::GET_NVME_RECONFIGURE_INFO, g8::GET_LD_INFO,
            g8::GET_LD_PROPS, g8::GET_LD_OCE_INFO, g8::GET_LD_PROGRESS, g8::GET_LD_PROGRESS_ARRAY,
            g8::GET_LD_ALLOWED_OPS, g8::GET_LD_ERASE_INFO, g8::GET_CONFIG_DATA, g8::GET_CONFIG_SPAN_LIST,
            g8::GET_CONFIG_ALLOWED_OPS, g8::GET_AUTO_CONFIG_PROPS, g8::SCAN_FOREIGN_CONFIG,
            g8::READ_FOREIGN_CONFIG_DATA, g8::GET_ENCL_INFO, g8::GET_CTRL_FUNCTIONS_INFO_ALL,
            g8::GET_CTRL_FUNCTIONS_INFO, g8::GET_CTRL_FUNCTION_PROPS, g8::GET_CTRL_FUNCTION_PD_AU_MAP,
            g8::GET_CTRL_FUNCTION_LD_MAP, g8::GET_CTRL_FUNCTION_PROFILE, g8::GET_AUTO_ASSIGN_PROPS,
            g8::GET_ENERGY_PACK_STATUS, g8::GET_ENERGY_PACK_VPD_INFO, g8::GET_ENERGY_PACK_PROPS, g8::GET_PHY_INFO,
            g8::GET_LANES_INFO,
        };
        const opcodes::Opcode opcode = opcodes::Opcode(std::strtoul(line.c_str() + at + 8, nullptr, 16));
        return std::find(READS.begin(), READS.end(), opcode) == READS.end();
    }
    if (line.find(" write ") != std::string::npos) return true;
    const std::size_t dir = line.find(" dir=");
    if (dir == std::string::npos || line.compare(dir + 5, 2, "2 ") == 0) return false;
    // The manufacturing page is read by handing its address in the frame:
    // the firmware answers it in place.
    const std::size_t at = line.find(" opcode=");
    return at == std::string::npos ||
           opcodes::Opcode(std::strtoul(line.c_str() + at + 8, nullptr, 16)) != opcodes::EXT_MFG_PAGE;
}

// The lines of a trace file that sent something that may write.
inline std::vector<std::string> writesIn(const std::string& trace)
{
    std::vector<std::string> writes;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (sendsWrite(line)) writes.push_back(line);
    return writes;
}

}  // namespace e2e
