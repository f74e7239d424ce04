#pragma once

#include "standinservice.h"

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
// with mouse and key events on items found by objectName.
//
// The controller is one per process and keeps its state between test functions (signed in stays signed in);
// load the window once per test class, as the application does once per process.
class UiTestFixture : public QObject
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
    QQuickWindow *window() const { return rootWindow; }
    QString lastError() const { return error; }

    // The first item of the window's item tree (dialogs and pages included) with this objectName, or null.
    QQuickItem *findItem(const QString &objectName) const;
    // The first item below root (depth first) with this objectName, or null; e.g. a control inside one list row.
    static QQuickItem *childNamed(QQuickItem *root, const QString &name);
    // Any object under the root (items and non-visual objects such as the tray) with this objectName, or null.
    QObject *findObject(const QString &objectName) const;
    QVariant windowProperty(const char *name) const;
    bool setWindowProperty(const char *name, const QVariant &value);

    // True when the item and all its ancestors are visible and opaque enough to be seen.
    static bool isShown(const QQuickItem *item);
    // Clicks the centre (or a point in item coordinates) of a shown item with the left button.
    bool click(QQuickItem *item);
    bool click(QQuickItem *item, const QPointF &itemPoint);
    bool click(const QString &objectName);
    // Clicks into a text input, selects what it holds and types the text (an empty text just clears it).
    bool typeInto(QQuickItem *input, const QString &text);
    bool typeInto(const QString &objectName, const QString &text);
    // Waits for a condition on the event loop (no fixed sleeps); false when it did not become true in time.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

    // Signs in with the demo account through the sign-in card, as a user does on a first start, and waits
    // until the first port list has arrived.
    bool signInThroughCard();
    // Creates a port with the dialog's defaults and waits until the dialog has closed on success.
    bool addDefaultPort();

    // The dialog loader's current document ("" when closed), e.g. "qrc:/login.qml".
    QString dialogSource() const;
    QString busySource() const;

    // Saves the window as <build>/screenshots/<name>.png and returns the image.
    QImage saveScreenshot(const QString &name);
    // Warnings and errors that name one of the scene's documents, collected since the window was loaded.
    QStringList qmlWarnings() const;

private:
    StandInService standIn;
    std::unique_ptr<QQmlApplicationEngine> qmlEngine;
    QQuickWindow *rootWindow = nullptr;
    QString error;
};
