#pragma once
// The command line's account commands, for the first administrator and for emergencies:
//
//   nps-server conta criar --email E --papel administrador|analista|leitor [--nome N]
//
// reads the password from the first line of standard input (never from the arguments, which
// every user of the machine can read in the process list), with the server's settings
// (environment and .env, DATABASE_URL among them), and creates the account. Exit status 0 when
// created; 2 for a wrong command or field, or an e-mail already taken; 1 when the database
// failed.
int RunConta(int argc, char** argv);
