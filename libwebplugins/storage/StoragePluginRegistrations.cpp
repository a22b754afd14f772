// The registrations of the storage plugins, in one place so that their
// order is the one written here: where two plugins offer the same route,
// the plugin manager keeps the first registration, and static objects of
// one source file are built in the order they are defined.
//
// The front door (ControllerPlugin) comes before the newer generation's
// controllers plugin, which offers two of the front door's routes again.

#include "libwebplugins/storage/AlarmPlugin.h"
#include "libwebplugins/storage/ControllerPlugin.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/ControllerPluginIR.h"
#include "libwebplugins/storage/ControllerPluginIT.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"
#include "libwebplugins/storage/ControllersPlugin.h"
#include "libwebplugins/storage/DriveGroupHelper.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"
#include "libwebplugins/storage/DriveGroupPlugin.h"
#include "libwebplugins/storage/DriveGroupsPlugin.h"
#include "libwebplugins/storage/FirmwarePlugin.h"
#include "libwebplugins/storage/ForeignConfigPlugin.h"
#include "libwebplugins/storage/HealthStatusPlugin.h"
#include "libwebplugins/storage/LogicalDrivePlugin.h"
#include "libwebplugins/storage/LogicalDrivesPlugin.h"
#include "libwebplugins/storage/EnclosurePlugin.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllersGen8Plugin.h"
#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"
#include "libwebplugins/gen8/DriveGroupOperationGen8Plugin.h"
#include "libwebplugins/gen8/EnclosureGen8Plugin.h"
#include "libwebplugins/gen8/EnergyPackGen8Plugin.h"
#include "libwebplugins/gen8/ForeignConfigGen8Plugin.h"
#include "libwebplugins/gen8/PhyConnectorsGen8Plugin.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"
#include "libwebplugins/storage/PhysicalDisksPlugin.h"
#include "libwebplugins/storage/PhyConnectorsPlugin.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/gen8/SparesGen8Plugin.h"
#include "libwebplugins/gen8/FirmwareGen8Plugin.h"
#include "libwebplugins/gen8/VirtualDriveGen8Plugin.h"
#include "libwebplugins/gen8/VirtualDriveOperationsGen8Plugin.h"
#include "libwebplugins/gen8/VirtualDrivesCreateGen8Plugin.h"
#include "libwebplugins/storage/ServerPlugin.h"
#include "libwebplugins/storage/ServerInternalPlugin.h"
#include "libwebplugins/storage/ServerSummaryPlugin.h"
#include "libwebplugins/storage/SparesPlugin.h"
#include "libwebplugins/storage/VersionsPlugin.h"
#include "libwebplugins/storage/VirtualDrivesCreatePlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"

namespace plugins {

static PluginRegistration<ServerPluginProxy> serverRegistration;
static PluginRegistration<VersionsPluginProxy> versionsRegistration;
static PluginRegistration<ServerInternalPluginProxy> logLevelRegistration;
static PluginRegistration<ServerSummaryPluginProxy> summaryRegistration;
static PluginRegistration<ControllersPluginProxy> controllersRegistration;
static PluginRegistration<ControllerPluginProxy> frontDoorRegistration;
static PluginRegistration<ControllerPluginQXProxy> qxControllerRegistration;
static PluginRegistration<ControllerPluginITProxy> itControllerRegistration;
static PluginRegistration<ControllerPluginIRProxy> irControllerRegistration;
static PluginRegistration<ControllerOperationsPluginProxy> controllerOperationsRegistration;
static PluginRegistration<ControllerGen8RaidPluginProxy> gen8RaidControllerRegistration;
static PluginRegistration<PhysicalDiskPluginProxy> physicalDiskRegistration;
static PluginRegistration<PhysicalDisksPluginProxy> physicalDisksRegistration;
static PluginRegistration<PhysicalDevicesPluginProxy> physicalDevicesRegistration;
static PluginRegistration<DriveGroupHelperProxy> arrayHelperRegistration;
static PluginRegistration<DriveGroupPluginProxy> driveGroupRegistration;
static PluginRegistration<DriveGroupsPluginProxy> driveGroupListRegistration;
static PluginRegistration<DriveGroupOperationPluginProxy> driveGroupOperationRegistration;
static PluginRegistration<SparesPluginProxy> sparesRegistration;
static PluginRegistration<ForeignConfigPluginProxy> foreignConfigRegistration;
static PluginRegistration<HealthStatusPluginProxy> olderHealthRegistration;
static PluginRegistration<AlarmPluginProxy> alarmRegistration;
static PluginRegistration<FirmwarePluginProxy> firmwareRegistration;
static PluginRegistration<LogicalDrivePluginProxy> logicalDriveRegistration;
static PluginRegistration<LogicalDrivesPluginProxy> logicalDrivesRegistration;
static PluginRegistration<VirtualDrivesCreatePluginProxy> virtualDrivesCreateRegistration;
static PluginRegistration<VirtualDriveOperationsPluginProxy> virtualDriveOperationsRegistration;
static PluginRegistration<PhyConnectorsPluginProxy> phyConnectorsRegistration;
static PluginRegistration<EnclosurePluginProxy> enclosureRegistration;
static PluginRegistration<EnclosuresPluginProxy> enclosuresRegistration;
static PluginRegistration<ControllersGen8PluginProxy> gen8ControllersRegistration;
static PluginRegistration<ControllerGen8OperationsPluginProxy> gen8OperationsRegistration;
static PluginRegistration<PhysicalDiskGen8PluginProxy> gen8PhysicalDiskRegistration;
static PluginRegistration<FirmwareGen8PluginProxy> gen8FirmwareRegistration;
static PluginRegistration<VirtualDriveGen8PluginProxy> gen8VirtualDriveRegistration;
static PluginRegistration<VirtualDriveOperationsGen8PluginProxy> gen8VirtualDriveOperationsRegistration;
static PluginRegistration<DriveGroupGen8PluginProxy> gen8DriveGroupRegistration;
static PluginRegistration<SparesGen8PluginProxy> gen8SparesRegistration;
static PluginRegistration<ForeignConfigGen8PluginProxy> gen8ForeignConfigRegistration;
static PluginRegistration<DriveGroupOperationGen8PluginProxy> gen8DriveGroupOperationRegistration;
static PluginRegistration<VirtualDrivesCreateGen8PluginProxy> gen8VirtualDrivesCreateRegistration;
static PluginRegistration<EnclosureGen8PluginProxy> gen8EnclosureRegistration;
static PluginRegistration<EnergyPackGen8PluginProxy> gen8EnergyPackRegistration;
static PluginRegistration<PhyConnectorsGen8PluginProxy> gen8PhyConnectorsRegistration;

}  // namespace plugins
