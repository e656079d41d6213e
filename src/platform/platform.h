// Everything the closing asks of the machine, gathered so that one object can
// be passed down: the real set in main, a fake set in each test
// (fake/fake_services.h). Built with its members named, so that a service
// added here is missed nowhere silently; a test that watches or fails one
// service takes the fake set With its own in that one's place, as a wrapper
// of an environment overrides one call and forwards the rest.
#pragma once

#include <type_traits>

#include "platform/archive.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/journal.h"
#include "platform/launcher.h"
#include "platform/printer.h"
#include "platform/random.h"
#include "platform/shell.h"

namespace fm {

struct Platform {
  Console& console;
  Printer& printer;
  FileSystem& files;
  Archive& archive;
  Shell& shell;
  Launcher& launcher;
  Random& random;
  Journal& journal;

  // This platform with each of `replacements` in place of the service whose
  // interface it implements (a FileSystem wrapper for the files, a Printer
  // for the printer ...), every other service kept. Each replacement
  // implements exactly one of the interfaces; the last one given for an
  // interface wins. The replacements must outlive the platform returned.
  template <class... Services>
  Platform With(Services&... replacements) const {
    static_assert(((InterfacesOf<Services>() == 1) && ...),
                  "a replacement implements exactly one platform interface");
    return Platform{
        .console = Pick<Console>(console, replacements...),
        .printer = Pick<Printer>(printer, replacements...),
        .files = Pick<FileSystem>(files, replacements...),
        .archive = Pick<Archive>(archive, replacements...),
        .shell = Pick<Shell>(shell, replacements...),
        .launcher = Pick<Launcher>(launcher, replacements...),
        .random = Pick<Random>(random, replacements...),
        .journal = Pick<Journal>(journal, replacements...),
    };
  }

 private:
  template <class Service>
  static constexpr int InterfacesOf() {
    return std::is_base_of_v<Console, Service> + std::is_base_of_v<Printer, Service> +
           std::is_base_of_v<FileSystem, Service> + std::is_base_of_v<Archive, Service> +
           std::is_base_of_v<Shell, Service> + std::is_base_of_v<Launcher, Service> +
           std::is_base_of_v<Random, Service> + std::is_base_of_v<Journal, Service>;
  }

  template <class Interface>
  static Interface& Pick(Interface& kept) {
    return kept;
  }
  template <class Interface, class Service, class... Rest>
  static Interface& Pick(Interface& kept, Service& service, Rest&... rest) {
    if constexpr (std::is_base_of_v<Interface, Service>)
      return Pick<Interface>(static_cast<Interface&>(service), rest...);
    else
      return Pick<Interface>(kept, rest...);
  }
};

}  // namespace fm
