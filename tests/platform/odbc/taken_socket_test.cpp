// A socket remembered by its descriptor is shut down only while the descriptor still names
// it: a number the system gave to another file meanwhile leaves that file untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/odbc/taken_socket.h"

namespace {

using xemy::odbc::TakenSocket;

// Whether a byte written at one end arrives at the other (a socket shut down fails the send
// rather than raising SIGPIPE).
bool Carries(int from, int to) {
  const char out = 'x';
  ssize_t sent = ::send(from, &out, 1, MSG_NOSIGNAL);
  if (sent < 0 && errno == ENOTSOCK) sent = ::write(from, &out, 1);
  if (sent != 1) return false;
  char in = 0;
  return ::read(to, &in, 1) == 1 && in == out;
}

std::array<int, 2> SocketPair() {
  std::array<int, 2> fds{-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0);
  return fds;
}

TEST(TakenSocket, ShutsDownOnlyTheSocketItTook) {
  enum class After { kNothing, kClosed, kAnotherSocket, kPipe };
  struct Case {
    const char* what;
    After after;
    bool shutDown;
  };
  const Case cases[] = {
      {"still the same socket", After::kNothing, true},
      {"closed, the number free", After::kClosed, false},
      {"closed, the number given to another socket", After::kAnotherSocket, false},
      {"closed, the number given to a pipe", After::kPipe, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [taken, peer] = SocketPair();
    const auto remembered = TakenSocket::Take(taken);
    ASSERT_TRUE(remembered);
    ASSERT_EQ(remembered->Descriptor(), taken);
    // The number's new owner, made before the number is free so that it gets another one
    // first, and the end that talks to it.
    int owner = -1;
    int other = -1;
    if (c.after == After::kAnotherSocket) {
      const auto [a, b] = SocketPair();
      owner = a;
      other = b;
    } else if (c.after == After::kPipe) {
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      owner = p[1];
      other = p[0];
    }
    if (c.after != After::kNothing) {
      ASSERT_EQ(::close(taken), 0);
    }
    if (owner >= 0) {
      ASSERT_EQ(::dup2(owner, taken), taken);
      ::close(owner);
    }
    EXPECT_EQ(remembered->StillNamed(), c.shutDown);
    EXPECT_EQ(remembered->ShutDown(), c.shutDown);
    if (c.after == After::kNothing) {
      char in = 0;
      EXPECT_EQ(::read(peer, &in, 1), 0) << "the taken socket was not shut down";
      ::close(taken);
    }
    if (c.after == After::kAnotherSocket) {
      EXPECT_TRUE(Carries(taken, other)) << "the new socket was cut";
      EXPECT_TRUE(Carries(other, taken)) << "the new socket was cut";
    }
    if (c.after == After::kPipe) {
      EXPECT_TRUE(Carries(taken, other)) << "the pipe was cut";
    }
    if (other >= 0) {
      ::close(other);
      ::close(taken);
    }
    ::close(peer);
  }
}

TEST(TakenSocket, WhatIsNoSocketIsNotTaken) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(TakenSocket::Take(p[0]));
  ::close(p[0]);
  ::close(p[1]);
  EXPECT_FALSE(TakenSocket::Take(p[0])) << "a closed descriptor";
  EXPECT_FALSE(TakenSocket::Take(-1));
}

}  // namespace
