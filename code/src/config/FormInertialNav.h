/*
 * The "Inertial Navigation" window: the lever arms of the two GNSS antennas
 * and of a user point, the wheel sensors' (DMI) lever arms worked out from
 * the vehicle's geometry, and the INS profile, each sent to the selected
 * connection as command lines. Nothing is read back from the board.
 */
#ifndef FORMINERTIALNAV_H
#define FORMINERTIALNAV_H

#include "config/InsCommands.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TimedSender;

class FormInertialNav : public QWidget
{
    Q_OBJECT
public:
    explicit FormInertialNav(QWidget *parent = nullptr);
    ~FormInertialNav() override;

    /* Checks the DMI inputs and fills the results and the list; false after
     * a warning. */
    bool calculateDmiArms();
    const InsCommands::DmiResult &dmiResult() const { return m_dmiArm; }
    int sixDmi() const { return m_sixDmi; }

signals:
    void sigSendData(QByteArray str, int type);

public slots:
    void on_pushButton_set_clicked();
    void on_checkBox_clicked(bool checked);
    void on_pushButton_setinsprofile_clicked();
    void on_pushButton_dmiarm_set_clicked();
    void on_pushButton_dmiarm_calculate_clicked();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildWidgets();
    void send(const QByteArray &line);
    void runSequence(QPushButton *button, const QList<QByteArray> &lines,
                     const QList<int> &pausesMs);
    QStringList pointFields(int point) const;

    QTabWidget *tabWidget = nullptr;
    QLineEdit *m_edits[3][6] = {}; /* ANT1, ANT2, USER: x y z xsd ysd zsd */
    QComboBox *m_frames[3] = {};
    QCheckBox *checkBox = nullptr;
    QPushButton *pushButton_set = nullptr;
    QLineEdit *lineEdit_arm_n = nullptr;
    QLineEdit *lineEdit_arm_h = nullptr;
    QLineEdit *lineEdit_arm_c = nullptr;
    QLineEdit *lineEdit_axis_1 = nullptr;
    QLineEdit *lineEdit_axis_2 = nullptr;
    QLineEdit *lineEdit_wheel_1 = nullptr;
    QLineEdit *lineEdit_wheel_2 = nullptr;
    QLineEdit *lineEdit_wheel_3 = nullptr;
    QListWidget *listWidget = nullptr;
    QPushButton *pushButton_dmiarm_calculate = nullptr;
    QPushButton *pushButton_dmiarm_set = nullptr;
    QComboBox *comboBox_profile = nullptr;
    QPushButton *pushButton_setinsprofile = nullptr;

    /* The DMI lines; a press while they go out sends its lines after them. */
    TimedSender *m_dmiSender = nullptr;
    InsCommands::DmiResult m_dmiArm; /* the last successful calculation */
    int m_sixDmi = 0;
};

#endif
