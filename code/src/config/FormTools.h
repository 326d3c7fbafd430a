/*
 * "Tools": the check value of a pasted log line (NMEA XOR checksum or the
 * ASCII logs' CRC-32) and GPS or BeiDou week time to UTC.
 */
#ifndef FORMTOOLS_H
#define FORMTOOLS_H

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTextBrowser;

class FormTools : public QWidget
{
    Q_OBJECT
public:
    explicit FormTools(QWidget *parent = nullptr);
    ~FormTools() override;

    QSize sizeHint() const override { return QSize(500, 300); }

public slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_convert_clicked();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QString firstLine() const;

    QPlainTextEdit *plainTextEdit = nullptr;
    QLineEdit *lineEdit_crc = nullptr;
    QComboBox *comboBox_week = nullptr;
    QLineEdit *lineEdit_week = nullptr;
    QLineEdit *lineEdit_sow = nullptr;
    QTextBrowser *textBrowser = nullptr;
};

#endif
