#pragma once
// The drop-down list of serial devices, choose-only and unsorted. An entry
// shows the device's name without "/dev/" (the list is narrow) and holds the
// name as given. It re-reads the devices through the window before it opens,
// so an adapter plugged in after start-up shows up without a restart.

#include <QComboBox>

#include <functional>

#include <string>
#include <utility>
#include <vector>

namespace cartsend {

class DeviceList : public QComboBox {
    Q_OBJECT
public:
    DeviceList(int itemHeight, QWidget* parent = nullptr);

    // Gives what the system calls a device, shown in the entry's tooltip
    // beside its full path.
    void setDescriber(std::function<QString(const QString&)> describe) { m_describe = std::move(describe); }

    // The program's own changes: none of them emits deviceChosen.
    void setDevices(const std::vector<std::string>& names);
    // Selects the named device, adding it when the list lacks it (a device
    // given by another path, or one unplugged since), so the list shows
    // what is open. An empty name selects nothing.
    void showDevice(const QString& name);

    // The selected device's name, empty when nothing is selected.
    QString currentDevice() const;

    void showPopup() override;

signals:
    void aboutToShowPopup();
    // The user picked an entry with the mouse or the keyboard: another one,
    // or the one shown, picked again from the open list.
    void deviceChosen();

private:
    void addDevice(const QString& name);

    std::function<QString(const QString&)> m_describe;
};

}  // namespace cartsend
