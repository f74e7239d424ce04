#pragma once

#include <QPointF>
#include <QString>

#include <functional>

class QQuickItem;
class QQuickWindow;

// Drives the application's window as a user does: items found by objectName, mouse clicks and typed keys. The
// window tests' fixture and the start-up benchmark's scenario both play their sessions through it.
class WindowDriver
{
public:
    explicit WindowDriver(QQuickWindow *window = nullptr);

    void setWindow(QQuickWindow *driven) { rootWindow = driven; }
    QQuickWindow *window() const { return rootWindow; }

    // The first item of the window's item tree (dialogs and pages included) with this objectName, or null.
    QQuickItem *findItem(const QString &objectName) const;
    // The first item below root (depth first) with this objectName, or null; e.g. a control inside one list row.
    static QQuickItem *childNamed(QQuickItem *root, const QString &name);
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

    // The dialog loader's current document ("" when closed), e.g. "qrc:/login.qml".
    QString dialogSource() const;

    // Signs in through the sign-in card, as a user does on a first start, and waits until the first port list has
    // arrived. On failure, error (if given) says which step failed.
    bool signInThroughCard(const QString &email, const QString &password, QString *error = nullptr);

private:
    QQuickWindow *rootWindow;
};
