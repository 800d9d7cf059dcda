#pragma once

#include "platform/net/SignIn.h"

// The sign-in question as the kit's alert: user name and password fields, a "Remember" switch, "Cancel" and
// "Sign In". The fields' contents go only to the answer.
class SignInAlert
{
public:
    static void ask(const SignIn::Question &question, SignIn::Answer answer);
};
