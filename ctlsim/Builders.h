#pragma once
// Firmware records built from the model. A flat record is a table of
// {record field, model accessor} rows walked by one function (putFields);
// lists and the configuration record place their entries with the same
// tables. Every builder returns the whole record (lists with their full
// header); the caller copies what fits its buffer, so a short first read
// already sees the full size. Fields a test patched through the control
// socket are laid over the model's values last.

#include <cstdint>
#include <string>
#include <vector>

#include "ctlsim/Model.h"
#include "libctlstore/Records.h"

namespace ctlsim {

using Bytes = std::vector<unsigned char>;

// What an accessor gives for a field: a number for an integer field, a
// text for a byte run.
struct Value {
    std::uint64_t number = 0;
    std::string text;
    bool isText = false;
    Value(std::uint64_t n) : number(n) {}
    Value(std::string s) : text(std::move(s)), isText(true) {}
};

// The object a record describes, with its controller.
template <class Target>
struct Of {
    const Controller& c;
    const Target& t;
};

enum class Pad : std::uint8_t { Nul, Blank };  // texts NUL-terminated, or blank-padded (inquiry data)

template <class Target>
struct FieldSource {
    records::Field field;
    Value (*get)(const Of<Target>&);
    Pad pad = Pad::Nul;
};

void putValue(unsigned char* record, const records::Field& field, const Value& value, Pad pad);

template <class Target, std::size_t N>
void putFields(unsigned char* record, const FieldSource<Target> (&rows)[N], const Controller& c, const Target& t)
{
    const Of<Target> of{c, t};
    for (const FieldSource<Target>& row : rows) putValue(record, row.field, row.get(of), row.pad);
}

// The image components a controller runs, or those a flash left waiting
// for the next reset; each as an entry of the component-list layout.
struct ImageComponent {
    std::string name;
    std::string version;
};
std::vector<ImageComponent> imageComponents(const Controller& c, bool waiting);
void putImageComponent(unsigned char* entry, const ImageComponent& component);

// Lays the fields patched under `record` over the built bytes from `base`.
void applyPatches(unsigned char* bytes, std::size_t size, const Patches& patches, const std::string& record,
                  std::uint32_t base = 0);

// The progress bit and word of each operation, in the drive's and the
// logical drive's progress blocks.
struct ProgressPlace {
    std::uint8_t bit;
    std::uint32_t word;  // offset of the progress word inside the block
};
ProgressPlace progressPlace(PdOp op);
ProgressPlace progressPlace(LdOp op);

// `overclaim`: the list header claims more entries than the list carries.
// `overclaim`: the component counts claim more entries than the record holds.
Bytes buildControllerInfo(const Controller& c, bool overclaim = false);
Bytes buildBiosData(const Controller& c);
Bytes buildControllerProperties(const Controller& c, bool extended);
Bytes buildMfcDefaults(const Controller& c);
Bytes buildPciInfo(const Controller& c);
Bytes buildMfcMfg(const Controller& c);
Bytes buildVpdRegion(const std::string& serial);
Bytes buildPersonality(const Controller& c);
Bytes buildAutoConfig(const Controller& c);
// `overclaim`: the header counts four profiles more than the list carries.
Bytes buildProfileList(const Controller& c, bool overclaim = false);
Bytes buildPciOemInfo(const Controller& c);
Bytes buildPdList(const Controller& c, bool overclaim);
Bytes buildPdInfo(const Controller& c, const Drive& d);
Bytes buildPdProgress(const Drive& d);
Bytes buildLdList(const Controller& c, bool overclaim);
Bytes buildLdInfo(const Controller& c, const VirtualDrive& vd);
// The block of each drive of its array `ref` where the virtual drive starts.
std::uint64_t ldStartOnArray(const std::vector<VirtualDrive>& vds, const VirtualDrive& vd, std::uint16_t ref);
Bytes buildLdProgress(const VirtualDrive& vd);
// The configuration record; `arrays`/`vds` default to the controller's own.
Bytes buildConfig(const Controller& c, bool extended, bool overclaim);
Bytes buildConfig(const Controller& c, const std::vector<Array>& arrays, const std::vector<VirtualDrive>& vds,
                  const std::vector<Spare>& spares, bool extended, bool overclaim);
Bytes buildEnclosureList(const Controller& c, bool overclaim);
// An enclosure's SES diagnostic page; false when it has no such page.
bool buildSesPage(const Controller& c, const Enclosure& e, std::uint8_t page, Bytes& out);
Bytes buildForeignScan(const Controller& c);
Bytes buildEventSequenceInfo(const Controller& c);
Bytes buildEventList(const Controller& c, std::uint32_t firstSequence, bool overclaim);

// The drive-reference argument (device id, enclosure index, slot).
void putDriveReference(unsigned char* args, const Controller& c, const Drive& d);

}  // namespace ctlsim
