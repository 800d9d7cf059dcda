#include "SignInAlert.h"

#include "AlertView.h"
#include "Switch.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QUrl>

void SignInAlert::ask(const SignIn::Question &question, SignIn::Answer answer)
{
    const QString host = QUrl(question.server).host();
    QString message = question.refusedBefore
                          ? QCoreApplication::translate("SignInAlert", "The user name or password for %1 was not accepted.")
                          : QCoreApplication::translate("SignInAlert", "%1 asks for a user name and password.");
    message = message.arg(host);
    if (!question.realm.isEmpty())
        message += QLatin1Char('\n') + question.realm;
    auto *alert = new AlertView(QCoreApplication::translate("SignInAlert", "Sign In"), message, nullptr,
                                QCoreApplication::translate("SignInAlert", "Cancel"),
                                {QCoreApplication::translate("SignInAlert", "Sign In")});
    alert->setAlertViewStyle(AlertView::Style::LoginAndPasswordInput);
    alert->setSwitchTitle(QCoreApplication::translate("SignInAlert", "Remember"));
    alert->show();
    QLineEdit *user = alert->textFieldAtIndex(0);
    QLineEdit *password = alert->textFieldAtIndex(1);
    user->setPlaceholderText(QCoreApplication::translate("SignInAlert", "User Name"));
    password->setPlaceholderText(QCoreApplication::translate("SignInAlert", "Password"));
    user->setText(question.user);
    if (!question.user.isEmpty())
        password->setFocus();
    QObject::connect(alert, &AlertView::clickedButtonAtIndex, [alert, answer](int index) {
        if (index != 1) {
            answer(std::nullopt, false);
            return;
        }
        answer(SignIn::Credentials{alert->textFieldAtIndex(0)->text(), alert->textFieldAtIndex(1)->text()},
               alert->optionSwitch()->isOn());
    });
}
