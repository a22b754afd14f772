#pragma once
// The records a test may patch through the control socket, by their C
// names, with the object each describes and the field list of its record
// header. A patch sets one field by name; the builders lay it over the
// model's value in every record they build for that object, until the
// model is reloaded or the object's patches are cleared.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ctlsim/Model.h"
#include "libctlstore/Records.h"

namespace ctlsim {

namespace record_name {
constexpr const char* CTRL_INFO = "_QX_CTRL_INFO";
constexpr const char* CTRL_PROP = "_QX_CTRL_PROP";
constexpr const char* MFC_DEFAULTS = "_QX_MFC_DEFAULTS";
constexpr const char* BBU_STATUS = "_QX_BBU_STATUS";
constexpr const char* PD_INFO = "_QX_PD_INFO";
constexpr const char* PD_PROGRESS = "_QX_PD_PROGRESS";
constexpr const char* PD_SMART = "_QX_PD_SMART";
constexpr const char* LD_INFO = "_QX_LD_INFO";
constexpr const char* LD_CONFIG = "_QX_LD_CONFIG";
constexpr const char* LD_PROGRESS = "_QX_LD_PROGRESS";
constexpr const char* ENCL_LIST = "_QX_ENCL_LIST";  // one enclosure's entry of the list
constexpr const char* ENCL_INFO_EXT = "_QX_ENCL_INFO_EXT";  // its record of the extended list
// The Gen8 records.
constexpr const char* GEN8_CTRL_STATIC_INFO = "QX8_CTRL_STATIC_INFO";
constexpr const char* GEN8_ENERGY_PACK_STATUS = "QX8_ENERGY_PACK_STATUS";
constexpr const char* GEN8_PD_DYNAMIC_INFO = "QX8_PD_DYNAMIC_INFO";
constexpr const char* GEN8_LD_INFO = "QX8_LD_INFO";
constexpr const char* GEN8_ENCL_ENTRY = "QX8_ENCL_ENTRY";  // one enclosure's element of the list
constexpr const char* GEN8_CTRL_DYNAMIC_INFO = "QX8_CTRL_DYNAMIC_INFO";
constexpr const char* GEN8_CTRL_PROPERTIES = "QX8_CTRL_PROPERTIES";
constexpr const char* GEN8_PD_STATIC_INFO = "QX8_PD_STATIC_INFO";
constexpr const char* GEN8_PD_CAPABILITIES = "QX8_PD_CAPABILITIES";
constexpr const char* GEN8_PD_PATH_INFO = "QX8_PD_PATH_INFO";       // the drive's first path
constexpr const char* GEN8_PD_AU_INFO_ARRAY = "QX8_PD_AU_INFO_ARRAY";  // the array's own fields
constexpr const char* GEN8_PD_AU_INFO = "QX8_PD_AU_INFO";           // the drive's first allocation unit
constexpr const char* GEN8_PD_LUN_LIST = "QX8_PD_LUN_LIST";  // the list of the drive's own reference
// The populated copies of a drive's static and dynamic records: a field
// patched to 0 there is one the firmware did not fill in.
constexpr const char* GEN8_PD_STATIC_VALID = "QX8_PD_STATIC_INFO_VALID";
constexpr const char* GEN8_PD_DYNAMIC_VALID = "QX8_PD_DYNAMIC_INFO_VALID";
constexpr const char* GEN8_LD_PARAMETERS = "QX8_LD_PARAMETERS";
// The modifiable copy of a logical drive's properties: a field patched to
// 0 there is one the drive does not let change.
constexpr const char* GEN8_LD_PROPERTIES_MODIFIABLE = "QX8_LD_PROPERTIES_MODIFIABLE";
// The modifiable copy of the controller properties: a field patched to 0
// there is one a property write leaves as it was.
constexpr const char* GEN8_CTRL_PROPERTIES_MODIFIABLE = "QX8_CTRL_PROPERTIES_MODIFIABLE";
constexpr const char* GEN8_CONFIG_ALLOWED_OPS = "QX8_CONFIG_ALLOWED_OPS";
// The populated and factory-default copies of the controller properties.
constexpr const char* GEN8_CTRL_PROPERTIES_POPULATED = "QX8_CTRL_PROPERTIES_POPULATED";
constexpr const char* GEN8_CTRL_PROPERTIES_DEFAULTS = "QX8_CTRL_PROPERTIES_DEFAULTS";
constexpr const char* GEN8_PSOC_INFO = "QX8_PSOC_INFO";
constexpr const char* GEN8_MFG_PAGE0 = "MANUFACTURING_PAGE_0";
constexpr const char* GEN8_COMPONENT_VERSIONS = "QX8_COMPONENT_VERSIONS";  // the list's own fields
constexpr const char* GEN8_COMPONENT = "QX8_COMPONENT_VERSION";            // the list's first component
constexpr const char* MFC_MFG = "_QX_CTRL_MFC_MFG";
constexpr const char* PERSONALITY = "_QX_CTRL_PERSONALITY";
constexpr const char* PROFILE_LIST = "_QX_CTRL_PROFILE_LIST";  // the list's header
constexpr const char* AUTO_CFG = "_QX_AUTO_CFG_PARAMETER";
constexpr const char* PCI_OEM_INFO = "_QX_CTRL_PCI_OEM_INFO";
constexpr const char* BIOS_DATA = "_QX_CTRL_BIOS_DATA";
constexpr const char* PR_PROPS = "_QX_PR_PROPERTIES";
constexpr const char* PR_PROPS_EXT = "_QX_PR_PROPERTIES_EXT";
constexpr const char* CC_SCHEDULE = "_QX_CC_SCHEDULE_PROPERTIES";
constexpr const char* CC_SCHEDULE_EXT = "_QX_CC_SCHEDULE_PROPERTIES_EXT";
constexpr const char* DRIVER_VERSION = "_QX_DRIVER_VERSION";
constexpr const char* CONFIG_ALLOWED_OPS = "_QX_CONFIG_ALLOWED_OPS";
constexpr const char* GEN8_LD_ALLOWED_OPS = "QX8_LD_ALLOWED_OPS";
constexpr const char* GEN8_PD_ALLOWED_OPS = "QX8_PD_ALLOWED_OPS";
// The array header of the events area of a Gen8 event-log read.
constexpr const char* GEN8_EVENT_LOG = "QX8_EVENT_LOG";
}  // namespace record_name

enum class PatchTarget { Controller, Drive, LogicalDrive, Enclosure };

struct PatchableRecord {
    const char* name;
    PatchTarget target;
    const records::Field* fields;
    std::size_t fieldCount;
};

// The record of that name, or null.
const PatchableRecord* patchableRecord(const std::string& name);

// Sets `field` = `value` in `patches` under the record; answers an empty
// text, or why nothing was set (unknown field, a value that is no number
// or does not fit the field).
std::string setPatch(Patches& patches, const PatchableRecord& record, const std::string& field,
                     const std::string& value);

}  // namespace ctlsim
