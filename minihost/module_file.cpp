/*
 * Loads a module library and checks its exported descriptor before starting it. The
 * synchronisation word, interface version and machine must match the host's, and the start-up
 * function and server table must exist. The token returned by start-up is kept for the shutdown
 * call in the destructor. Servers are found by class and name in the descriptor's table.
 * ActivateOrThrow activates one of them against a Host and turns a failure into a HostError that
 * lists the services the host lacked.
 */
#include "minihost/module_file.h"

#include "common/text.h"

namespace minihost {

namespace {

std::string Hex(std::uint32_t word) {
    return common::HexText(word, 8);
}

} // namespace

ModuleFile::ModuleFile(const std::string &path)
    : path_(path), library_(std::make_unique<ModuleLibrary>(path)) {
    descriptor_ =
        static_cast<const host::ModuleDescriptor *>(library_->symbol(host::kDescriptorSymbol));
    // The checks run in order and only the first failure is reported. startup is called only when
    // all the others pass, and its result is stored in token_.
    std::string problem;
    if (!descriptor_) {
        problem = std::string("not a module: it exports no ") + host::kDescriptorSymbol;
    } else if (descriptor_->syncWord != host::kModuleSyncWord) {
        problem = "not a module: synchronisation word " + Hex(descriptor_->syncWord) +
                  ", expected " + Hex(host::kModuleSyncWord);
    } else if (descriptor_->moduleVersion != host::kModuleVersion) {
        problem = "module interface version " + std::to_string(descriptor_->moduleVersion) +
                  ", this host supports " + std::to_string(host::kModuleVersion);
    } else if (descriptor_->machine != host::kModuleMachine) {
        problem = "built for machine " + Hex(descriptor_->machine) + ", expected " +
                  Hex(host::kModuleMachine);
    } else if (!descriptor_->startup || !descriptor_->servers) {
        problem = "not a module: its descriptor has no start-up function or server table";
    } else if (!(token_ = descriptor_->startup())) {
        problem = "the module refused to start";
    }
    if (!problem.empty()) {
        // Throwing here destroys library_, which is already built, and skips the destructor. So
        // shutdown runs only for a module whose start-up succeeded.
        throw HostError(path + ": " + problem);
    }
}

ModuleFile::~ModuleFile() {
    // descriptor_ is non-null here, since a constructor that finds none throws.
    if (descriptor_->shutdown) {
        descriptor_->shutdown(token_);
    }
}

const host::ServerRecord *ModuleFile::findServer(const std::string &className,
                                                 const std::string &serverName) const {
    // The table ends with an all-null record; a bound keeps a broken table from running away.
    for (int i = 0; i < 1024; ++i) {
        const host::ServerRecord &record = descriptor_->servers[i];
        // The all-null end record is recognised by its null class name. A record with a null
        // server name is skipped rather than ending the search.
        if (!record.className) {
            return nullptr;
        }
        if (className == record.className && record.serverName && serverName == record.serverName) {
            return &record;
        }
    }
    return nullptr;
}

const host::ServerRecord &ModuleFile::server(const std::string &className,
                                             const std::string &serverName) const {
    const host::ServerRecord *found = findServer(className, serverName);
    if (!found) {
        throw HostError(path_ + ": no server of class " + className + " named " + serverName);
    }
    return *found;
}

std::string ActivationResultText(int result) {
    switch (result) {
    case host::kActivateOk:
        return "success";
    case host::kActivateBadVersion:
        return "unsupported version";
    case host::kActivateBadGlobal:
        return "a required global service is missing";
    default:
        return "unknown result " + std::to_string(result);
    }
}

HandlerRecords::HandlerRecords() {
    // The record points at this object's own members: inst and the two sentinel tables.
    record.inst = &inst;
    record.hostItemFuncs = &itemSentinel;
    record.hostRenderFuncs = &renderSentinel;
}

int Activate(const host::ServerRecord &server, Host &host, int version, void *local) {
    // The host's GlobalLookup is passed as the global function, and the last argument is always
    // null.
    return server.activate(version, host.globalFunc(), local, nullptr);
}

void ActivateOrThrow(const host::ServerRecord &server, Host &host, int version, void *local) {
    // Only lookups missed during this activation are listed. With two missed services, the message
    // ends with their names in parentheses, separated by a comma, after the result text.
    size_t missingBefore = host.missingLookups().size();
    int result = Activate(server, host, version, local);
    if (result == host::kActivateOk) {
        return;
    }
    std::string message = std::string("activation of ") + server.className + " " +
                          server.serverName + " failed: " + ActivationResultText(result);
    const auto &missing = host.missingLookups();
    for (size_t i = missingBefore; i < missing.size(); ++i) {
        message += (i == missingBefore ? " (" : ", ") + missing[i];
    }
    if (missing.size() > missingBefore) {
        message += ")";
    }
    throw HostError(message);
}

} // namespace minihost
