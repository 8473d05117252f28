/*
 * Builds a combo box whose entries carry two texts: a shortened one to read and, as user data, the
 * name as given, which lookups and currentDevice() go by. A whole refill and a single late
 * addition both pass through addDevice(), so text, data and tooltip stay in step. Opening the list
 * emits a signal before the base class shows it, so a directly connected slot can refill it in
 * time.
 */
#include "cartsend/ui/device_list.h"

#include <QStyledItemDelegate>

namespace cartsend {

namespace {

class FixedHeightItems : public QStyledItemDelegate {
public:
    FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

QString shownName(const QString& name) {
    const QLatin1String devices("/dev/");
    // A bare "/dev/" stays whole, as cutting it would leave an entry without text; "/dev/ttyS0"
    // becomes "ttyS0".
    return name.startsWith(devices) && name.size() > devices.size() ? name.mid(devices.size()) : name;
}

}  // namespace

DeviceList::DeviceList(int itemHeight, QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new FixedHeightItems(itemHeight, this));
    // Emitted for the user's picks alone, the shown entry picked again
    // included; the program's own changes of the list do not emit it.
    connect(this, &QComboBox::activated, this, &DeviceList::deviceChosen);
}

void DeviceList::addDevice(const QString& name) {
    const QString description = m_describe ? m_describe(name) : QString();
    addItem(shownName(name), name);
    setItemData(count() - 1,
                description.isEmpty() ? name : name + QLatin1String(" (") + description + QLatin1Char(')'),
                Qt::ToolTipRole);
}

void DeviceList::setDevices(const std::vector<std::string>& names) {
    clear();
    for (const std::string& name : names)
        addDevice(QString::fromStdString(name));
    // QComboBox selects the first entry added to an empty list by itself, which would show a
    // device nobody picked.
    setCurrentIndex(-1);
}

void DeviceList::showDevice(const QString& name) {
    if (name.isEmpty()) {
        setCurrentIndex(-1);
        return;
    }
    int index = findData(name, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        addDevice(name);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

QString DeviceList::currentDevice() const {
    return currentIndex() < 0 ? QString() : currentData().toString();
}

void DeviceList::showPopup() {
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

}  // namespace cartsend
