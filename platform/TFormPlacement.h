#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The window-placement store: position, minimised state and the screen's pixel
// density of a window, kept per user. On Windows the registry key
// HKEY_CURRENT_USER\Software\<program name>\<window class>; elsewhere an INI
// file named after the program file in the user's configuration folder, group
// <window class>. Errors are shown in the error box and skip the rest of that
// restore or save.
class TFormPlacement : public QObject {
    Q_OBJECT
public:
    // section: the window's class name ("TfmMain").
    TFormPlacement(QWidget* window, const QString& section);
    // true when a stored position was applied (the caller then does not centre).
    bool RestoreFormPlacement();
    // visible: "Visible" value, "0" at the close request, "1" at destruction.
    void SaveFormPlacement(bool visible);
    // true when nothing was saved since the restore (the late save at destruction).
    bool SavePending() const;

    // Tests rename the program file.
    static void SetProgramName(const QString& name);

private:
    bool Restore();
    void Save(bool visible);

    QWidget* m_window;
    QString m_section;
    bool m_savePending = false;
};
