/*
 * Drives a QQuickWindow from tests. Items are found by depth-first search on objectName over the
 * visual item tree, clicks are mapped from item coordinates to scene coordinates and sent to the
 * window as QTest mouse events, and text is typed as single key events. Every click first checks
 * isShown, so a hidden or fully transparent item makes the call return false instead of being
 * clicked. signInThroughCard chains these steps with waitFor.
 */
#include "windowdriver.h"

#include "contro.h"

#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVariant>

namespace
{
// Pre-order search: an item is checked before its children, so an ancestor carrying the name wins
// over a descendant.
QQuickItem *findInTree(QQuickItem *item, const QString &objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findInTree(child, objectName))
            return found;
    }
    return nullptr;
}

bool failed(QString *error, const QString &what)
{
    if (error)
        *error = what;
    return false;
}
} // namespace

WindowDriver::WindowDriver(QQuickWindow *window)
    : rootWindow(window)
{
}

QQuickItem *WindowDriver::findItem(const QString &objectName) const
{
    return rootWindow ? findInTree(rootWindow->contentItem(), objectName) : nullptr;
}

// Unlike findInTree, root itself is never matched; only its descendants are.
QQuickItem *WindowDriver::childNamed(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = childNamed(child, name))
            return found;
    }
    return nullptr;
}

bool WindowDriver::isShown(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        // One hidden or fully transparent ancestor is enough to hide the item.
        if (!i->isVisible() || i->opacity() <= 0.0)
            return false;
    }
    // For a null item the loop does not run, so this returns false.
    return item != nullptr;
}

bool WindowDriver::click(QQuickItem *item)
{
    // The centre of a 100 by 40 item is the point (50, 20) in item coordinates.
    return item && click(item, QPointF(item->width() / 2, item->height() / 2));
}

bool WindowDriver::click(QQuickItem *item, const QPointF &itemPoint)
{
    // A missing window or an item that is not shown fails before any event is sent.
    if (!rootWindow || !isShown(item))
        return false;
    const QPoint scenePoint = item->mapToScene(itemPoint).toPoint();
    QTest::mouseClick(rootWindow, Qt::LeftButton, Qt::NoModifier, scenePoint);
    return true;
}

bool WindowDriver::click(const QString &objectName)
{
    return click(findItem(objectName));
}

bool WindowDriver::typeInto(QQuickItem *input, const QString &text)
{
    if (!click(input))
        return false;
    input->forceActiveFocus();
    // Select-all followed by Backspace clears the old text, so an empty text leaves the field
    // empty.
    QTest::keySequence(rootWindow, QKeySequence::SelectAll);
    QTest::keyClick(rootWindow, Qt::Key_Backspace);
    // QTest offers keyClicks only for widgets.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, rootWindow, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    // Success means the input's text property equals exactly what was typed; anything that alters
    // the typed text makes this false.
    return input->property("text").toString() == text;
}

bool WindowDriver::typeInto(const QString &objectName, const QString &text)
{
    return typeInto(findItem(objectName), text);
}

bool WindowDriver::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // qWaitFor keeps processing events while it polls, so timers and replies go on during the
    // wait.
    return QTest::qWaitFor(condition, timeoutMs);
}

QString WindowDriver::dialogSource() const
{
    const QQuickItem *loader = findItem(QStringLiteral("dialogLoader"));
    return loader ? loader->property("source").toUrl().toString() : QString();
}

bool WindowDriver::signInThroughCard(const QString &email, const QString &password, QString *error)
{
    if (!waitFor([&] { return dialogSource() == QLatin1String("qrc:/login.qml"); }))
        return failed(error, QStringLiteral("the sign-in card is not open"));
    Contro *contro = Contro::instance();
    // The spy exists before the click, so a list emitted during sign-in is not missed.
    QSignalSpy lists(contro, &Contro::getAllListProxy);
    if (!typeInto(QStringLiteral("emailInput"), email) || !typeInto(QStringLiteral("passwordInput"), password)
        || !click(QStringLiteral("signInButton")))
        return failed(error, QStringLiteral("the sign-in card could not be filled in"));
    // Signing in and the first list each get 15 seconds rather than the default 10.
    if (!waitFor([&] { return contro->getIsLogin(); }, 15000))
        return failed(error, QStringLiteral("the account did not sign in"));
    // The first list arrives once the engine serves its API.
    if (!waitFor([&] { return !lists.isEmpty() && lists.constLast().at(0).toBool(); }, 15000))
        return failed(error, QStringLiteral("the first port list did not arrive"));
    return true;
}
