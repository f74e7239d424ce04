#pragma once

#include <QQuickItem>

#include <memory>

class MyAction;
class QMenu;

// A native menu declared in the scene; its children become its entries when the scene completes it.
class MyMenu : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int width READ menuWidth WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ menuHeight WRITE setHeight NOTIFY heightChanged)

public:
    explicit MyMenu(QQuickItem *parent = nullptr);
    ~MyMenu() override;

    int menuWidth() const;
    int menuHeight() const;
    QMenu *nativeMenu() const { return menu.get(); }

signals:
    void widthChanged();
    void heightChanged();

public slots:
    void setWidth(int width);
    void setHeight(int height);
    void addSeparator();
    void addAction(MyAction *action);
    void addMenu(MyMenu *submenu);

protected:
    void componentComplete() override;

private:
    std::unique_ptr<QMenu> menu;
};
