// Facilities: named groups of commands that pages call as "plugin:<name>|<command>".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dremin/acl.hpp"
#include "dremin/bridge.hpp"
#include "dremin/config.hpp"
#include "dremin/permission_tables.hpp"

namespace dremin {

// The platform backend of the running application (opaque outside the shell).
class Backend;

// What a facility may ask of the running application.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  [[nodiscard]] virtual const AppConfig& config() const = 0;
  [[nodiscard]] virtual const PackageIdentity& package() const = 0;
  [[nodiscard]] virtual const PermissionTables& permissions() const = 0;
  // The shell's own facilities reach the platform through it.
  [[nodiscard]] virtual Backend& backend() = 0;
};

class Facility {
 public:
  virtual ~Facility() = default;
  // The name under which the facility is registered and addressed ("opener").
  [[nodiscard]] virtual std::string name() const = 0;
  // A script added to every page of the local origin (empty for none).
  [[nodiscard]] virtual std::string page_script() const { return {}; }
  // Called once when the application is built, on the main thread, before any command: a
  // facility whose commands need the application keeps `app`, which lives until the process
  // ends.
  virtual void initialize(AppHandle& /*app*/) {}
  // Handles `command` (the part after "|"). Returns false, without replying, for a command
  // the facility does not have.
  virtual bool handle(std::string_view command, CommandRequest& request) = 0;
};

// The registered facilities, by name.
using Facilities = std::map<std::string, std::unique_ptr<Facility>, std::less<>>;

}  // namespace dremin
