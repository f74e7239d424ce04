#pragma once

#include "standinservice.h"
#include "windowdriver.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class Contro;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

// Base of the window tests: the real qrc:/main.qml with the real controller, pointed at the stand-in service.
// A test class derives from it, calls startService() and loadWindow() in initTestCase() and drives the window
// with mouse and key events on items found by objectName (WindowDriver).
//
// The controller is one per process and keeps its state between test functions (signed in stays signed in);
// load the window once per test class, as the application does once per process.
class UiTestFixture : public QObject, public WindowDriver
{
    Q_OBJECT
public:
    explicit UiTestFixture(QObject *parent = nullptr);
    ~UiTestFixture() override;

protected:
    // Isolates the standard paths (before the controller first exists), starts the stand-in service and points
    // the controller at it, on loopback only. Then requests the country list, as start-up does.
    bool startService(const QList<StandInService::Account> &accounts = {StandInService::demoAccount()});
    // Registers the native types (once per process), loads qrc:/main.qml and waits until the window is exposed.
    bool loadWindow();
    void unloadWindow();

    StandInService &service() { return standIn; }
    Contro *contro() const;
    QQmlApplicationEngine *engine() const { return qmlEngine.get(); }
    QString lastError() const { return error; }

    // Any object under the root (items and non-visual objects such as the tray) with this objectName, or null.
    QObject *findObject(const QString &objectName) const;
    QVariant windowProperty(const char *name) const;
    bool setWindowProperty(const char *name, const QVariant &value);

    // Signs in with the demo account through the sign-in card, as a user does on a first start, and waits
    // until the first port list has arrived.
    bool signInThroughCard();
    using WindowDriver::signInThroughCard;
    // Creates a port with the dialog's defaults and waits until the dialog has closed on success.
    bool addDefaultPort();

    QString busySource() const;
    // The shown row of the "Proxy Ports" list with this index, or null (rows outside the view are not made).
    QQuickItem *row(int index) const;
    // Waits until the toasts of earlier steps have faded, so that a screenshot shows the screen itself.
    void waitForToastsToFade();

    // Saves the window as <build>/screenshots/<name>.png and returns the image.
    QImage saveScreenshot(const QString &name);
    // Warnings and errors that name one of the scene's documents, collected since the window was loaded.
    QStringList qmlWarnings() const;

private:
    StandInService standIn;
    std::unique_ptr<QQmlApplicationEngine> qmlEngine;
    QString error;
};
