/*
 * The "ZkOffset" lever-arm calculator window: surveyed local positions of
 * the two GNSS antennas and of an auxiliary point, the antennas' and the
 * receiver's installation in the vehicle, and the three resulting receiver
 * commands (ANT1 and ANT2 lever arms, RBV rotation) to copy to the
 * clipboard. The inputs are kept as top-level keys of the settings file.
 * Nothing is sent to a board.
 */
#ifndef ZKOFFSET_H
#define ZKOFFSET_H

#include <QString>
#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class zkoffset : public QWidget
{
    Q_OBJECT
public:
    explicit zkoffset(QWidget *parent = nullptr);
    ~zkoffset() override;

    void loadSettings();
    /* Writes the inputs; nothing before the first load: the fields of a
     * window never shown hold no user input and must not overwrite what is
     * stored. */
    void saveSettings();
    bool settingsLoaded() const { return m_loaded; }
    /* Side 1 highlights ANT1 in the vehicle picture, side 2 ANT2. */
    void showFocusPicture(int side);
    /* Writes the RBV fields and the RBV command line of an axis pair. */
    void fillRbvFromAxes(int xId, int yId, double rbv[3]);

    /* How long the highlighted antenna picture stays after a choice
     * (1000 ms; tests shorten it). */
    void setHighlightMs(int ms) { m_highlightMs = ms; }
    int antSet() const { return m_antSet; }
    int xSet() const { return m_XSet; }
    int ySet() const { return m_YSet; }

public slots:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void antSetClicked(int id);
    void antSetClicked_t(int id);
    void XSetClicked(int id);
    void YSetClicked(int id);
    void changeLable();
    void on_pushButton_cal_clicked();
    void on_lineEdit_A1E_textEdited();
    void on_lineEdit_A1N_textEdited();
    void on_lineEdit_A1U_textEdited();
    void on_lineEdit_A2E_textEdited();
    void on_lineEdit_A2N_textEdited();
    void on_lineEdit_A2U_textEdited();
    void on_lineEdit_A1E_editingFinished();
    void on_lineEdit_A1N_editingFinished();
    void on_lineEdit_A1U_editingFinished();
    void on_lineEdit_A2E_editingFinished();
    void on_lineEdit_A2N_editingFinished();
    void on_lineEdit_A2U_editingFinished();
    void on_checkBox_Q6_Att_clicked();
    void on_pushButton_copy_1_clicked();
    void on_pushButton_copy_2_clicked();
    void on_pushButton_copy_3_clicked();
    void on_pushButton_fastInput_1_clicked();
    void on_pushButton_fastInput_2_clicked();
    void on_pushButton_fastInput_3_clicked();
    void on_pushButton_fastInput_4_clicked();
    void on_pushButton_fastInput_5_clicked();
    void on_lineEdit_fastInput_1_returnPressed();
    void on_lineEdit_fastInput_2_returnPressed();
    void on_lineEdit_fastInput_3_returnPressed();
    void on_lineEdit_fastInput_4_returnPressed();
    void on_lineEdit_fastInput_5_returnPressed();
    void on_pushButton_clear_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildWidgets();
    QLineEdit *field(const char *name) const;
    void fastInput(int row);
    void setRollPitchEnabled(bool on);

    int m_antSet = 0;
    QButtonGroup *m_antGroup = nullptr;
    int m_XSet = 0;
    int m_YSet = 0;
    QButtonGroup *m_xGroup = nullptr;
    QButtonGroup *m_yGroup = nullptr;
    QString m_iniPath;
    bool m_loaded = false;

    QLabel *label_car = nullptr;
    QLabel *label_Q6 = nullptr;
    QCheckBox *checkBox_Q6_Att = nullptr;
    QDoubleSpinBox *Ant1toAnt2 = nullptr;
    QTimer m_highlightTimer;
    int m_highlightMs = 1000;
};

/* The fast-input rule on widgets: source's text into the targets. */
void splitFastInput3(QLineEdit *source, QLineEdit *a, QLineEdit *b, QLineEdit *c);
void splitFastInput2(QLineEdit *source, QLineEdit *a, QLineEdit *b);

#endif
