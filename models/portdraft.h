#pragma once

#include <QObject>
#include <QString>

// The port that the port dialog edits or creates, as values rather than display texts: the dialog fills it and
// hands it back on save. An empty country, state or city means any ("Random" in the window).
class PortDraft : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool editing MEMBER editing NOTIFY changed)
    Q_PROPERTY(int index MEMBER index NOTIFY changed)
    // First port, or "first~last" for a run of ports; shown in the dialog's title when editing.
    Q_PROPERTY(QString portText MEMBER portText NOTIFY changed)
    Q_PROPERTY(QString name MEMBER name NOTIFY changed)
    // "oru" (residential) or "isp".
    Q_PROPERTY(QString zone MEMBER zone NOTIFY changed)
    Q_PROPERTY(QString country MEMBER country NOTIFY changed)
    Q_PROPERTY(QString state MEMBER state NOTIFY changed)
    Q_PROPERTY(QString city MEMBER city NOTIFY changed)
    // 1 rotating, 2 sticky.
    Q_PROPERTY(int sessionType MEMBER sessionType NOTIFY changed)
    Q_PROPERTY(int sessionMinutes MEMBER sessionMinutes NOTIFY changed)
    // Region label: "Common", "NA", "AS" or "EU".
    Q_PROPERTY(QString region MEMBER region NOTIFY changed)
    // The pool host the port is stored with; sent instead of the label until the user picks another region, so
    // that a port keeps its pool even when its host is none of the four of the sign-in.
    Q_PROPERTY(QString poolHost MEMBER poolHost NOTIFY changed)
    Q_PROPERTY(int multiply MEMBER multiply NOTIFY changed)

public:
    explicit PortDraft(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    // What the controller is given as the region: the stored pool host, or the label the user chose.
    Q_INVOKABLE QString regionValue() const { return poolHost.isEmpty() ? region : poolHost; }

    bool editing = false;
    int index = 0;
    QString portText;
    QString name;
    QString zone = QStringLiteral("oru");
    QString country;
    QString state;
    QString city;
    int sessionType = 1;
    int sessionMinutes = 5;
    QString region = QStringLiteral("Common");
    QString poolHost;
    int multiply = 1;

signals:
    void changed();
};
