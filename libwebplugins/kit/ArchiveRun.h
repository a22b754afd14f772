#pragma once
// One run of a report that packs its pieces into a zip archive for
// download. The pieces lie in a folder of the run's own inside the report
// folder, under the names they have in the archive, so two runs that
// overlap (two clients asking at once) never pack each other's pieces nor
// remove one the other still packs. The folder is unique to the run and
// goes, with everything in it, when the run ends, however it ends. The
// archive is written inside it and takes its final name, and its offer,
// in one rename (downloads::offerWritten), so a download never reads a
// half-written archive.
//
//   downloads::ArchiveRun packing;
//   packing.takeOffer(name, run);              // a report another route offered
//   packing.add(home + "/logs/a.log", "logs/a.log");
//   std::string offered;
//   if (!packing.pack(sas + "_reports.zip", &offered)) ... 500

#include <string>
#include <vector>

namespace plugins {
namespace downloads {

class ArchiveRun {
public:
    ArchiveRun();
    ~ArchiveRun();
    ArchiveRun(const ArchiveRun&) = delete;
    ArchiveRun& operator=(const ArchiveRun&) = delete;

    // Whether the run's folder is there, made on first use; nothing can be
    // added or packed without it.
    bool ready();

    // Takes the offer of name's run back, as its download would, and keeps
    // its file as member (name itself when member is empty): the file of
    // that run, whichever run wrote the name since. The offer is gone
    // afterwards either way. False when no such offer was open or its file
    // could not be kept; nothing is added then.
    bool takeOffer(const std::string& name, const std::string& run, const std::string& member = std::string());
    // Adds the file at from as member, as it is now (a link to it, or a
    // copy where it cannot be linked). False when it could not be added.
    bool add(const std::string& from, const std::string& member);

    // The members added, in the order they were added.
    const std::vector<std::string>& members() const { return m_members; }
    // Moves member to the end of that order (a piece taken early, so that
    // its offer goes with the run, but packed last).
    void putLast(const std::string& member);

    // How a member that could not be read into the archive counts.
    enum Unread { UNREAD_FAILS, UNREAD_LEFT_OUT };

    // Packs members (each one added, in the order given) into an archive
    // offered as name, and gives its run token in *run and its size in
    // bytes in *size (when not null). False when it was not offered: the
    // archive could not be written, a member failed to be read (with
    // UNREAD_FAILS), or name is not offerable.
    bool pack(const std::vector<std::string>& members, const std::string& name, Unread unread, std::string* run,
              long long* size = nullptr);
    // Every member added, and any one unread fails the archive.
    bool pack(const std::string& name, std::string* run, long long* size = nullptr)
    {
        return pack(m_members, name, UNREAD_FAILS, run, size);
    }

private:
    // The path member lies at in the run's folder, with its folders made;
    // empty for a member that is no plain relative path.
    std::string place(const std::string& member);

    std::string m_folder;  // with its final "/"; empty until made
    std::vector<std::string> m_members;
};

// Packs the offered files names (each of the run at the same place in
// runs) into an archive offered as name, in that order. Every offer is
// taken either way; false, with nothing offered, when one could not be
// taken or the archive could not be offered.
bool packOffers(const std::vector<std::string>& names, const std::vector<std::string>& runs, const std::string& name,
                std::string* run);

// Whether a folder of the report folder is a run's, and its removal with
// everything in it (for those a server that stopped mid-run left).
bool isRunFolderName(const std::string& name);
void removeRunFolder(const std::string& path);

}  // namespace downloads
}  // namespace plugins
