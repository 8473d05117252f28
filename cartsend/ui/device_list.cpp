#include "cartsend/ui/device_list.h"

#include <QStyledItemDelegate>

#include <utility>

namespace cartsend {

namespace {

class FixedHeightItems : public QStyledItemDelegate {
public:
    FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

QString shownName(const QString& name)
{
    const QLatin1String devices("/dev/");
    return name.startsWith(devices) && name.size() > devices.size() ? name.mid(devices.size()) : name;
}

// Marks the list's changes as the program's own while it lives.
class ProgramChange {
public:
    explicit ProgramChange(bool& flag) : m_flag(flag), m_was(std::exchange(flag, true)) {}
    ~ProgramChange() { m_flag = m_was; }
    ProgramChange(const ProgramChange&) = delete;
    ProgramChange& operator=(const ProgramChange&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

}  // namespace

DeviceList::DeviceList(int itemHeight, QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new FixedHeightItems(itemHeight, this));
    // Only a change of the selection counts, not picking the shown entry again.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_programChange)
            emit deviceChosen();
    });
}

void DeviceList::addDevice(const QString& name)
{
    addItem(shownName(name), name);
    setItemData(count() - 1, name, Qt::ToolTipRole);
}

void DeviceList::setDevices(const std::vector<std::string>& names)
{
    const ProgramChange change(m_programChange);
    clear();
    for (const std::string& name : names)
        addDevice(QString::fromStdString(name));
    setCurrentIndex(-1);
}

void DeviceList::selectFirst()
{
    const ProgramChange change(m_programChange);
    setCurrentIndex(count() > 0 ? 0 : -1);
}

void DeviceList::showDevice(const QString& name)
{
    const ProgramChange change(m_programChange);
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

QString DeviceList::currentDevice() const
{
    return currentIndex() < 0 ? QString() : currentData().toString();
}

void DeviceList::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

}  // namespace cartsend
