// Patchable records and the parsing of one patched field.

#include "ctlsim/Patches.h"

#include "libctlstore/records/Gen8LogicalDrives.h"

#include <iterator>
#include <stdexcept>

namespace ctlsim {

using namespace records;

namespace {

template <std::size_t N>
constexpr PatchableRecord row(const char* name, PatchTarget target, const Field (&fields)[N])
{
    return {name, target, fields, N};
}

const PatchableRecord RECORDS[] = {
    row(record_name::CTRL_INFO, PatchTarget::Controller, qx_ctrl_info::FIELDS),
    row(record_name::CTRL_PROP, PatchTarget::Controller, qx_ctrl_prop::FIELDS),
    row(record_name::MFC_DEFAULTS, PatchTarget::Controller, qx_mfc_defaults::FIELDS),
    row(record_name::MFC_MFG, PatchTarget::Controller, qx_ctrl_mfc_mfg::FIELDS),
    row(record_name::PERSONALITY, PatchTarget::Controller, qx_personality::FIELDS),
    row(record_name::PROFILE_LIST, PatchTarget::Controller, qx_profile_list::FIELDS),
    row(record_name::AUTO_CFG, PatchTarget::Controller, qx_auto_cfg::FIELDS),
    row(record_name::PCI_OEM_INFO, PatchTarget::Controller, qx_pci_oem_info::FIELDS),
    row(record_name::BIOS_DATA, PatchTarget::Controller, qx_bios_data::FIELDS),
    row(record_name::PR_PROPS, PatchTarget::Controller, qx_pr_props::FIELDS),
    row(record_name::PR_PROPS_EXT, PatchTarget::Controller, qx_pr_props_ext::FIELDS),
    row(record_name::CC_SCHEDULE, PatchTarget::Controller, qx_cc_schedule::FIELDS),
    row(record_name::CC_SCHEDULE_EXT, PatchTarget::Controller, qx_cc_schedule_ext::FIELDS),
    row(record_name::DRIVER_VERSION, PatchTarget::Controller, qx_driver_version::FIELDS),
    row(record_name::CONFIG_ALLOWED_OPS, PatchTarget::Controller, qx_config_allowed_ops::FIELDS),
    row(record_name::BBU_STATUS, PatchTarget::Controller, qx_bbu_status::FIELDS),
    row(record_name::PD_INFO, PatchTarget::Drive, qx_pd_info::FIELDS),
    row(record_name::PD_PROGRESS, PatchTarget::Drive, qx_pd_progress::FIELDS),
    row(record_name::PD_SMART, PatchTarget::Drive, qx_pd_smart::FIELDS),
    row(record_name::LD_INFO, PatchTarget::LogicalDrive, qx_ld_info::FIELDS),
    row(record_name::LD_CONFIG, PatchTarget::LogicalDrive, qx_ld_config::FIELDS),
    row(record_name::LD_PROGRESS, PatchTarget::LogicalDrive, qx_ld_progress::FIELDS),
    row(record_name::ENCL_LIST, PatchTarget::Enclosure, qx_encl_list::entry::FIELDS),
    row(record_name::ENCL_INFO_EXT, PatchTarget::Enclosure, qx_encl_info_ext::FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::FIELDS),
    row(record_name::GEN8_ENERGY_PACK_STATUS, PatchTarget::Controller, qx8_energy_pack_status::FIELDS),
    row(record_name::GEN8_PD_DYNAMIC_INFO, PatchTarget::Drive, qx8_pd_dynamic_info::FIELDS),
    row(record_name::GEN8_LD_INFO, PatchTarget::LogicalDrive, qx8_ld_info::ALL_FIELDS),
    row(record_name::GEN8_ENCL_ENTRY, PatchTarget::Enclosure, qx8_encl_entry::FIELDS),
    row(record_name::GEN8_CTRL_DYNAMIC_INFO, PatchTarget::Controller, qx8_ctrl_dynamic_info::FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES, PatchTarget::Controller, qx8_ctrl_properties::FIELDS),
    row(record_name::GEN8_PD_STATIC_INFO, PatchTarget::Drive, qx8_pd_static_info::FIELDS),
    row(record_name::GEN8_PD_CAPABILITIES, PatchTarget::Drive, qx8_pd_capabilities::FIELDS),
    row(record_name::GEN8_PD_PATH_INFO, PatchTarget::Drive, qx8_pd_path_info::entry::FIELDS),
    row(record_name::GEN8_PD_AU_INFO_ARRAY, PatchTarget::Drive, qx8_pd_au_info::FIELDS),
    row(record_name::GEN8_PD_AU_INFO, PatchTarget::Drive, qx8_pd_au_info::entry::FIELDS),
    row(record_name::GEN8_PD_LUN_LIST, PatchTarget::Drive, qx8_pd_lun_list::FIELDS),
    row(record_name::GEN8_LD_PARAMETERS, PatchTarget::LogicalDrive, qx8_ld_parameters::ALL_FIELDS),
    row(record_name::GEN8_LD_PROPERTIES_MODIFIABLE, PatchTarget::LogicalDrive, qx8_ld_properties::FIELDS),
    row(record_name::GEN8_PSOC_INFO, PatchTarget::Controller, qx8_psoc_info::FIELDS),
    row(record_name::GEN8_MFG_PAGE0, PatchTarget::Controller, qx8_mfg_page0::FIELDS),
    row(record_name::GEN8_COMPONENT_VERSIONS, PatchTarget::Controller, qx8_component_versions::FIELDS),
    row(record_name::GEN8_COMPONENT, PatchTarget::Controller, qx8_component_versions::entry::FIELDS),
    row(record_name::GEN8_PD_STATIC_VALID, PatchTarget::Drive, qx8_pd_static_info::FIELDS),
    row(record_name::GEN8_PD_DYNAMIC_VALID, PatchTarget::Drive, qx8_pd_dynamic_info::FIELDS),
    row(record_name::GEN8_PD_DYNAMIC_INFO, PatchTarget::Drive, qx8_pd_dynamic_info::COMMAND_FIELDS),
    row(record_name::GEN8_PD_DYNAMIC_VALID, PatchTarget::Drive, qx8_pd_dynamic_info::COMMAND_FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES_MODIFIABLE, PatchTarget::Controller, qx8_ctrl_properties::FIELDS),
    row(record_name::GEN8_CONFIG_ALLOWED_OPS, PatchTarget::Controller, qx8_config_allowed_ops::FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::DUMP_FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::LOGICAL_DRIVE_FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::CHOICE_FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::NEW_DRIVE_CHOICE_FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::BACKGROUND_TASK_FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::SECURITY_FIELDS),
    row(record_name::GEN8_CTRL_STATIC_INFO, PatchTarget::Controller, qx8_ctrl_static_info::SETTINGS_FIELDS),
    row(record_name::GEN8_CTRL_DYNAMIC_INFO, PatchTarget::Controller, qx8_ctrl_dynamic_info::DUMP_FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES, PatchTarget::Controller, qx8_ctrl_properties::DUMP_FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES_POPULATED, PatchTarget::Controller, qx8_ctrl_properties::FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES_POPULATED, PatchTarget::Controller, qx8_ctrl_properties::DUMP_FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES_DEFAULTS, PatchTarget::Controller, qx8_ctrl_properties::FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES_DEFAULTS, PatchTarget::Controller, qx8_ctrl_properties::DUMP_FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES, PatchTarget::Controller, qx8_ctrl_properties::DEFAULTS_FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES, PatchTarget::Controller, qx8_ctrl_properties::NEW_DRIVE_FIELDS),
    row(record_name::GEN8_CTRL_PROPERTIES_DEFAULTS, PatchTarget::Controller, qx8_ctrl_properties::DEFAULTS_FIELDS),
    row(record_name::GEN8_LD_ALLOWED_OPS, PatchTarget::LogicalDrive, qx8_ld_allowed_ops::FIELDS),
    row(record_name::GEN8_PD_ALLOWED_OPS, PatchTarget::Drive, qx8_pd_allowed_ops::STATE_FIELDS),
    row(record_name::GEN8_PD_ALLOWED_OPS, PatchTarget::Drive, qx8_pd_allowed_ops::MAINTENANCE_FIELDS),
    row(record_name::GEN8_PD_ALLOWED_OPS, PatchTarget::Drive, qx8_pd_allowed_ops::FIELDS),
    row(record_name::GEN8_EVENT_LOG, PatchTarget::Controller, vx8_array_header::FIELDS),
};

bool parseValue(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    try {
        std::size_t used = 0;
        value = std::stoull(text, &used, 0);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

const PatchableRecord* patchableRecord(const std::string& name)
{
    for (const PatchableRecord& r : RECORDS)
        if (name == r.name) return &r;
    return nullptr;
}

std::string setPatch(Patches& patches, const PatchableRecord& record, const std::string& field,
                     const std::string& value)
{
    // A record may be listed in more than one row: its fields are those of
    // every row of its name.
    const Field* found = nullptr;
    for (const PatchableRecord& row : RECORDS) {
        if (std::string(row.name) != record.name) continue;
        for (const Field* f = row.fields; f != row.fields + row.fieldCount; ++f)
            if (field == f->name) found = f;
    }
    if (found == nullptr) return std::string("unknown field ") + field + " of " + record.name;
    PatchedField p;
    p.field = field;
    p.offset = found->offset;
    p.width = found->width;
    p.bitLow = found->bitLow;
    p.bitCount = found->bitCount;
    // An integer field takes a number; a byte run (and a field of integer
    // width given text) takes text, "_" standing for a blank as in event texts.
    const bool number = found->isInteger() && parseValue(value, p.number);
    if (number) {
        const unsigned bitsWide = found->bitCount != 0 ? found->bitCount : found->width * 8;
        if (bitsWide < 64 && p.number >> bitsWide) return "value " + value + " does not fit " + field;
    } else if (found->isInteger() && found->width < 8) {
        return "bad value " + value + " for " + field;
    } else {
        if (value.size() > found->width) return "text too long for " + field;
        p.isText = true;
        p.text = value;
        for (char& ch : p.text)
            if (ch == '_') ch = ' ';
    }
    std::vector<PatchedField>& list = patches[record.name];
    for (PatchedField& existing : list)
        if (existing.field == field) {
            existing = p;
            return std::string();
        }
    list.push_back(p);
    return std::string();
}

}  // namespace ctlsim
