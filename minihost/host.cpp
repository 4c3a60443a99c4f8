#include "minihost/host.h"

#include "common/text.h"
#include "minihost/active_host.h"
#include "minihost/scene_states.h"

#include <cstdio>
#include <cstdlib>

namespace minihost {

namespace {

constexpr const char *kParamService = host::kParamServiceName;
constexpr const char *kItemInfo = host::kItemInfoServiceName;
constexpr const char *kInstanceUpdate = host::kInstanceUpdateServiceName;

// These are plain functions rather than members because the module calls them through C function
// pointers; each reaches the host through ActiveHost().
void *HOST_CALL GlobalLookup(const char *name, int useMode) {
    return ActiveHost().lookup(name, useMode);
}

host::ParamHandle HOST_CALL ParamCreate(int typeCode, int envelopeType) {
    Host &h = ActiveHost();
    HostParam *param = h.createParam(typeCode, envelopeType);
    // The log shows the type code in hex and the new parameter's name, or "null" when createParam
    // refused it.
    h.log.add(kParamService, "create",
              {common::HexText(static_cast<unsigned>(typeCode)), std::to_string(envelopeType),
               param ? h.nameOf(h.handle(param)) : "null"});
    return param ? h.handle(param) : nullptr;
}

void HOST_CALL ParamDestroy(host::ParamHandle handle) {
    Host &h = ActiveHost();
    // The call is logged before the handle is checked, so a call on an unknown or destroyed handle
    // still appears in the log.
    h.log.add(kParamService, "destroy", {h.nameOf(handle)});
    if (HostParam *param = h.usableParam(handle, "destroy")) {
        // The parameter is marked rather than freed, so its handle stays known. Removing it from
        // its group keeps channel() from finding it. One erase is enough, because ParamSetup adds
        // a parameter to a group at most once.
        param->destroyed = true;
        if (param->group) {
            auto &channels = param->group->channels;
            for (auto it = channels.begin(); it != channels.end(); ++it) {
                if (*it == param) {
                    channels.erase(it);
                    break;
                }
            }
        }
    }
}

int HOST_CALL ParamSetup(host::ParamHandle handle, const char *channelName, host::GroupHandle group,
                         void *a, void *b, void *c, void *d) {
    Host &h = ActiveHost();
    // The channel name, group and a to d are all logged; a to d are used for nothing else.
    std::string name = channelName ? channelName : "(null)";
    h.log.add(kParamService, "setup",
              {h.nameOf(handle), name, h.nameOf(group), Host::pointerText(a), Host::pointerText(b),
               Host::pointerText(c), Host::pointerText(d)});
    HostParam *param = h.usableParam(handle, "setup");
    if (!param) {
        return 0;
    }
    // Only a parameter that already has a group counts as set up. One first set up with a null
    // group still has none, so a later setup is accepted.
    if (param->group) {
        h.reportMisuse(h.nameOf(handle) + " set up twice");
        return 0;
    }
    param->channelName = name;
    param->group = reinterpret_cast<HostChannelGroup *>(group);
    if (param->group) {
        param->group->channels.push_back(param);
    }
    return 1;
}

int HOST_CALL ParamEvaluate(host::ParamHandle handle, double time, void *context, double *result) {
    Host &h = ActiveHost();
    // The time is logged with 17 significant digits, so the log shows exactly the time asked for.
    // The context is only logged.
    h.log.add(kParamService, "evaluate",
              {h.nameOf(handle), common::ExactNumber(time), Host::pointerText(context)});
    HostParam *param = h.usableParam(handle, "evaluate");
    if (!param || !result) {
        return 0;
    }
    // Written as a vector result so that a caller passing room for fewer than three doubles
    // is caught by the sanitizers.
    result[0] = param->envelope.evaluate(time);
    result[1] = 0.0;
    result[2] = 0.0;
    return 1;
}

int HOST_CALL ParamSetValue(host::ParamHandle handle, double *value) {
    Host &h = ActiveHost();
    h.log.add(kParamService, "setValue",
              {h.nameOf(handle), value ? common::ExactNumber(*value) : "null"});
    HostParam *param = h.usableParam(handle, "setValue");
    if (!param || !value) {
        return 0;
    }
    // This plain value is what evaluate answers while the envelope has no keys.
    param->envelope.setValue(*value);
    return 1;
}

host::GroupHandle HOST_CALL ItemChanGroup(host::ItemId item) {
    Host &h = ActiveHost();
    // Item ids are HostItem addresses (see itemId). The group handle is the address of the item's
    // group member, which nameOf(GroupHandle) recognises.
    HostItem *hostItem = reinterpret_cast<HostItem *>(item);
    host::GroupHandle group =
        hostItem ? reinterpret_cast<host::GroupHandle>(&hostItem->group) : nullptr;
    h.log.add(kItemInfo, "chanGroup", {hostItem ? hostItem->name : "null", h.nameOf(group)});
    return group;
}

int HOST_CALL InstanceUpdate(const char *className, void *instance) {
    Host &h = ActiveHost();
    h.log.add(kInstanceUpdate, "notify",
              {className ? className : "null", Host::pointerText(instance)});
    // This only records the notification and always answers 1.
    return 1;
}

} // namespace

const std::vector<std::string> &HostServiceNames() {
    // The list is built once, on the first call, and returned by reference.
    static const std::vector<std::string> names = {
        host::kParamServiceName,    host::kItemInfoServiceName, host::kEnvelopeServiceName,
        host::kTimeInfoServiceName, host::kPanelServiceName,    host::kInstanceUpdateServiceName,
    };
    return names;
}

Host::Host() {
    paramService_.create = ParamCreate;
    paramService_.destroy = ParamDestroy;
    paramService_.setup = ParamSetup;
    paramService_.load = ParamLoadFromState;
    paramService_.save = ParamSaveToState;
    paramService_.evaluate = ParamEvaluate;
    paramService_.setValue = ParamSetValue;
    itemInfo_.chanGroup = ItemChanGroup;
    // This makes the new host the one the service functions reach; the destructor's PopActiveHost
    // undoes it.
    PushActiveHost(this);
}

Host::~Host() {
    PopActiveHost(this);
}

host::GlobalFunc Host::globalFunc() const {
    return GlobalLookup;
}

void *Host::lookup(const char *name, int useMode) {
    std::string service = name ? name : "(null)";
    log.add("global", "lookup", {service, std::to_string(useMode)});
    void *found = nullptr;
    // A name in faults.missingServices answers null even for a service the host has.
    if (!faults.missingServices.count(service)) {
        if (service == kParamService) {
            found = &paramService_;
        } else if (service == kItemInfo) {
            found = &itemInfo_;
        } else if (service == host::kEnvelopeServiceName) {
            // The envelope service answers the address of a zeroed block of four ints held by the
            // host.
            found = envelopeService_;
        } else if (service == host::kTimeInfoServiceName) {
            found = &timeInfo_;
        } else if (service == kInstanceUpdate) {
            // This service is the function itself, not a table of functions.
            found = reinterpret_cast<void *>(&InstanceUpdate);
        } else {
            auto extra = extraServices_.find(service);
            // A name given to provide with a null service, as the panel toolkit does when it goes
            // away, counts as missing.
            found = extra == extraServices_.end() ? nullptr : extra->second;
        }
    }
    if (!found) {
        // Every null answer is recorded, so ActivateOrThrow can name the services an activation
        // missed.
        missing_.push_back(service);
    }
    return found;
}

void MoveItemTo(HostItem &item, double time) {
    // The pointers follow the order of rotationKeys, so axis 0 is heading, 1 is pitch and 2 is
    // bank.
    double *const axes[3] = {&item.heading, &item.pitch, &item.bank};
    for (int axis = 0; axis < 3; ++axis) {
        if (!item.rotationKeys[axis].empty()) {
            *axes[axis] = EvaluateKeys(item.rotationKeys[axis], time);
        }
    }
}

bool RotationKeyed(const HostItem &item) {
    for (const std::vector<Key> &keys : item.rotationKeys) {
        if (!keys.empty()) {
            return true;
        }
    }
    return false;
}

HostItem *Host::addItem(const std::string &name) {
    // Items are held through unique_ptr so that an item's address, which serves as its ItemId and
    // its group's handle, stays valid as items_ grows.
    items_.push_back(std::make_unique<HostItem>());
    items_.back()->name = name;
    // The group takes the item's name, which nameOf shows as "group:" followed by the name.
    items_.back()->group.name = name;
    return items_.back().get();
}

HostParam *Host::createParam(int typeCode, int envelopeType) {
    // Every attempt counts, refused ones too, so refuseParamCreate = 2 refuses only the second
    // create. A value of 0 never matches, because creates_ is at least 1 here.
    ++creates_;
    if (faults.refuseParamCreate == creates_) {
        return nullptr;
    }
    params_.push_back(std::make_unique<HostParam>());
    HostParam *param = params_.back().get();
    // Serials count created parameters only: if the second create is refused, the third create
    // gets param#2.
    param->serial = static_cast<int>(params_.size());
    param->typeCode = typeCode;
    param->envelopeType = envelopeType;
    // The map is keyed by the address the module receives as its handle (see handle()).
    paramsByHandle_[param] = param;
    return param;
}

std::vector<HostParam *> Host::liveParams() const {
    std::vector<HostParam *> live;
    for (const auto &param : params_) {
        // Parameters come back in creation order, with destroyed ones left out.
        if (!param->destroyed) {
            live.push_back(param.get());
        }
    }
    return live;
}

HostParam *Host::param(host::ParamHandle handle) const {
    auto found = paramsByHandle_.find(handle);
    // Destroyed parameters are still found here; usableParam is what rejects them.
    return found == paramsByHandle_.end() ? nullptr : found->second;
}

HostParam *Host::usableParam(host::ParamHandle handle, const char *member) {
    HostParam *found = param(handle);
    if (!found) {
        // An unknown handle is named by its pointer, a destroyed one by its param#n serial.
        reportMisuse(std::string(member) + " on unknown parameter " + pointerText(handle));
        return nullptr;
    }
    if (found->destroyed) {
        reportMisuse(std::string(member) + " on destroyed " + nameOf(handle));
        return nullptr;
    }
    return found;
}

HostParam *Host::channel(HostItem *item, const std::string &channelName) const {
    // The first channel of that name wins. ParamDestroy has already removed destroyed parameters
    // from the group.
    for (HostParam *param : item->group.channels) {
        if (param->channelName == channelName) {
            return param;
        }
    }
    return nullptr;
}

std::string Host::nameOf(host::ParamHandle handle) const {
    if (!handle) {
        return "null";
    }
    HostParam *found = param(handle);
    return found ? "param#" + std::to_string(found->serial) : pointerText(handle);
}

std::string Host::nameOf(host::GroupHandle group) const {
    if (!group) {
        return "null";
    }
    // This is a linear search over the items, comparing the address of each item's group.
    for (const auto &item : items_) {
        if (reinterpret_cast<host::GroupHandle>(&item->group) == group) {
            return "group:" + item->name;
        }
    }
    return pointerText(group);
}

std::string Host::pointerText(const void *pointer) {
    if (!pointer) {
        return "null";
    }
    char text[32];
    // The text of %p is defined by the platform's C library.
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

const char *Host::keepText(std::string text) {
    // Each text gets its own heap string, so the returned pointer stays valid while texts_ grows.
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    return texts_.back()->c_str();
}

} // namespace minihost
