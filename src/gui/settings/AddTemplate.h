#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class AddTemplate;
}

// Asks for the name of a user template; the name is read back through getTemplateName() after exec().
// Every way of closing other than an accepted OK leaves the name empty.
class AddTemplate : public QDialog {
    Q_OBJECT
public:
    explicit AddTemplate(QWidget* parent = nullptr);
    ~AddTemplate() override;

    QString getTemplateName();
    void clearLineEdit();
    void setLineEdit(QString text);

    // The name check of the OK button: empty when acceptable, else the message to show.
    static QString checkName(const QString& name, int maxlength = 100);

public Q_SLOTS:
    void reject() override;

protected:
    // Each opening starts in the name field with its text selected, so typing replaces an old name.
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    std::unique_ptr<Ui::AddTemplate> ui;
};
