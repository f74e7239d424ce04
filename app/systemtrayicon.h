#pragma once

#include <QQuickItem>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>

class MyMenu;
class QTimer;

// The tray icon as a scene item: the native icon follows the item's visibility, so the scene decides when it shows.
class SystemTrayIcon : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int x READ trayX CONSTANT)
    Q_PROPERTY(int y READ trayY CONSTANT)
    Q_PROPERTY(QUrl icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(MyMenu *menu READ menu WRITE setMenu NOTIFY menuChanged)
    // Whether the desktop shows a tray at all; followed while the program runs, since a tray can come and go.
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)

public:
    explicit SystemTrayIcon(QQuickItem *parent = nullptr);

    int trayX() const;
    int trayY() const;
    QUrl icon() const { return iconUrl; }
    QString toolTip() const;
    MyMenu *menu() const { return currentMenu; }
    QSystemTrayIcon *nativeIcon() const { return trayIcon; }
    bool isAvailable() const { return trayAvailable; }

    // Asks the desktop again (also done every few seconds).
    void refreshAvailability();
    // Test seam: replaces the question put to the desktop; an empty function restores it.
    static void setAvailabilityProbe(std::function<bool()> probe);

signals:
    void triggered();
    void iconChanged();
    void toolTipChanged();
    void menuChanged();
    void availableChanged();

public slots:
    void setIcon(const QUrl &url);
    void setToolTip(const QString &text);
    void setMenu(MyMenu *menu);
    void onVisibleChanged();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onExit();

private:
    QSystemTrayIcon *trayIcon = nullptr;
    MyMenu *currentMenu = nullptr;
    QString toolTipText;
    QUrl iconUrl;
    QTimer *availabilityTimer = nullptr;
    bool trayAvailable = false;
};
