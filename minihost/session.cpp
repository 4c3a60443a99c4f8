/*
 * Wraps one loaded module in its own host so a caller can drive its camera handler and settings
 * panel. A Session owns the host, the panel toolkit, the module and every Camera it creates. The
 * handler must be activated before newCamera, because cameras are created and destroyed through
 * the function record that activation fills. A Camera holds a reference back to its Session and
 * reaches the instance only through that record, and through the host's parameter service and
 * time.
 */
#include "minihost/session.h"

#include "minihost/scene_states.h"

#include <algorithm>

namespace minihost {

Session::Session(const std::string &modulePath, const std::string &serverName,
                 const HostFaults &faults)
    : serverName_(serverName) {
    // The faults are set on the host before the module is created, so the module's start-up
    // already runs under them.
    host_.faults = faults;
    module_ = std::make_unique<ModuleFile>(modulePath);
}

Session::~Session() {
    // Each instance still owned here is handed back to the module through the handler record.
    for (const std::unique_ptr<Camera> &camera : cameras_) {
        handler_.inst.destroy(camera->instance());
    }
}

const host::ServerRecord &Session::handlerServer() const {
    return module_->server(host::kCameraHandlerClass, serverName_);
}

const host::ServerRecord &Session::interfaceServer() const {
    return module_->server(host::kCameraInterfaceClass, serverName_);
}

int Session::activateHandler(int version) {
    return Activate(handlerServer(), host_, version, &handler_.record);
}

void Session::activateHandlerOrThrow() {
    ActivateOrThrow(handlerServer(), host_, host::kCameraHandlerVersion, &handler_.record);
}

int Session::activateInterface(host::InterfaceRecord *record, int version) {
    return Activate(interfaceServer(), host_, version, record);
}

Camera &Session::newCamera(const std::string &itemName) {
    // A null create entry means the handler has not been activated yet.
    if (!handler_.inst.create) {
        throw HostError("the camera handler is not activated");
    }
    HostItem *item = host_.addItem(itemName);
    const char *error = nullptr;
    // When create returns null, the module's error text is used if it gave one, otherwise "no
    // reason given".
    void *instance = handler_.inst.create(handler_.inst.privateData, host_.itemId(item), &error);
    if (!instance) {
        throw HostError(std::string("the camera could not be created: ") +
                        (error ? error : "no reason given"));
    }
    // The Camera is owned by cameras_, so the reference returned stays valid until destroyCamera
    // or the session's end.
    cameras_.push_back(std::make_unique<Camera>(*this, item, instance));
    return *cameras_.back();
}

void Session::destroyCamera(Camera &camera) {
    // Only a camera owned by this session is destroyed; any other reference is ignored.
    const auto found =
        std::find_if(cameras_.begin(), cameras_.end(),
                     [&](const std::unique_ptr<Camera> &owned) { return owned.get() == &camera; });
    if (found != cameras_.end()) {
        // The instance is destroyed before erase, because erase frees the Camera that camera
        // refers to.
        handler_.inst.destroy(camera.instance());
        cameras_.erase(found);
    }
}

Camera *Session::camera(const void *instance) const {
    // This is a linear search that returns the first camera whose instance matches.
    for (const std::unique_ptr<Camera> &owned : cameras_) {
        if (owned->instance() == instance) {
            return owned.get();
        }
    }
    return nullptr;
}

HostParam &Camera::channel(const std::string &channelName) {
    HostParam *param = host().channel(item_, channelName);
    if (!param) {
        std::string known;
        // The error lists the known channels, comma-separated, for example "a, b".
        for (const HostParam *p : item_->group.channels) {
            known += (known.empty() ? "" : ", ") + p->channelName;
        }
        throw HostError("the camera has no channel " + channelName + " (it has " + known + ")");
    }
    return *param;
}

void Camera::setValue(const std::string &channelName, double value) {
    // The parameter service is given the address of a local double, under the host's handle for
    // that parameter.
    host().paramService().setValue(host().handle(&channel(channelName)), &value);
}

void Camera::setKey(const std::string &channelName, double time, double value, KeyShape shape) {
    channel(channelName).envelope.setKey(time, value, shape);
}

double Camera::channelValue(const std::string &channelName) {
    return channel(channelName).envelope.evaluate(host().time());
}

void Camera::setTime(double time) {
    // The host's time and the item move first, so the instance's time update sees both at the new
    // time.
    host().setTime(time);
    MoveItemTo(*item_, time);
    handler().newTime(instance_, 0, time);
}

host::CameraRay Camera::evaluate(double filmX, double filmY,
                                 const host::CameraAccess &access) const {
    host::CameraRay ray{};
    handler().evaluate(instance_, filmX, filmY, &ray, &access);
    return ray;
}

host::Matrix4 Camera::preview(const host::CameraAccess &access) {
    host::Matrix4 matrix{};
    handler().preview(instance_, &matrix, &access);
    return matrix;
}

Scene Camera::save() {
    Scene scene;
    scene.time = host().time();
    // The scene holds only this camera, saved under the handler class and the session's server
    // name.
    scene.cameras.push_back(SaveCamera(host(), *session_.handler().record.inst, instance_, *item_,
                                       host::kCameraHandlerClass, session_.serverName()));
    return scene;
}

void Camera::load(const Scene &scene, const std::string &fileName) {
    const std::string &serverName = session_.serverName();
    const auto ours =
        std::find_if(scene.cameras.begin(), scene.cameras.end(), [&](const SceneCamera &camera) {
            return camera.className == host::kCameraHandlerClass && camera.serverName == serverName;
        });
    if (ours == scene.cameras.end()) {
        throw HostError(fileName + ": no camera in it uses " + serverName);
    }
    item_->name = ours->itemName;
    std::copy(ours->position, ours->position + 3, item_->position);
    // rotation holds heading, pitch and bank, in that order.
    item_->heading = ours->rotation[0];
    item_->pitch = ours->rotation[1];
    item_->bank = ours->rotation[2];
    for (int axis = 0; axis < 3; ++axis) {
        item_->rotationKeys[axis] = ours->rotationKeys[axis];
    }
    LoadCamera(host(), *session_.handler().record.inst, instance_, *ours, fileName);
    // setTime runs last, so the host time, the item and the instance all match the saved scene
    // time.
    setTime(scene.time);
}

const RecordedPanel &Camera::openPanel() {
    host::InterfaceRecord record{};
    // The interface is activated for this camera's instance; activation fills record.panel, which
    // the toolkit then looks up.
    record.instance = instance_;
    ActivateOrThrow(session_.interfaceServer(), host(), host::kCameraInterfaceVersion, &record);
    const RecordedPanel *panel = session_.toolkit().panel(record.panel);
    if (!panel) {
        throw HostError("the module made no settings panel");
    }
    return *panel;
}

std::string Camera::panelText() {
    return session_.toolkit().describe(openPanel());
}

} // namespace minihost
