/*
 * Tests of TPersistent assignment, TComponent ownership, removal notices and loading state, and
 * the application exception handler. TApple and TPear give Assign a matching and a mismatched pair
 * of classes. TListener records each removal notice by the name of the component that goes, in its
 * own list and in an optional shared log. The tests build owners or free-notification links,
 * destroy the components in a chosen order, and compare the log strings to check both the order of
 * destruction and who heard what.
 */
#include "platform/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app_exception.h"
#include "tests/fakes/test_support.h"

namespace platform {
namespace {

// Copies Seeds only into another TApple; for any other destination it hands over to the base
// AssignTo, which the error test shows throws EConvertError naming both classes.
class TApple : public TPersistent {
 public:
  std::string ClassName() const override { return "TApple"; }
  int Seeds = 0;

 protected:
  void AssignTo(TPersistent* Dest) const override {
    if (auto* Other = dynamic_cast<TApple*>(Dest)) {
      Other->Seeds = Seeds;
      return;
    }
    TPersistent::AssignTo(Dest);
  }
};

// Has no AssignTo of its own, so assigning it to a TApple, or anything to it, ends in the base
// class's error.
class TPear : public TPersistent {
 public:
  std::string ClassName() const override { return "TPear"; }
};

TEST(TPersistent, AssignCopiesThroughTheSourcesAssignTo) {
  TApple Source, Target;
  Source.Seeds = 7;
  Target.Assign(&Source);
  EXPECT_EQ(Target.Seeds, 7);
}

TEST(TPersistent, AssignErrorNamesSourceAndTargetClasses) {
  TApple Apple;
  TPear Pear;
  EXPECT_THROW_MESSAGE(Pear.Assign(&Apple), EConvertError, "Cannot assign a TApple to a TPear");
  EXPECT_THROW_MESSAGE(Apple.Assign(&Pear), EConvertError, "Cannot assign a TPear to a TApple");
  // A null source is named "nil" in the message.
  EXPECT_THROW_MESSAGE(Apple.Assign(nullptr), EConvertError, "Cannot assign a nil to a TApple");
}

// Records the removal notices it receives, by the name of the component that goes (a freed
// component's address is no value to compare), in its own list and in a shared log when it has one.
class TListener : public TComponent {
 public:
  using TComponent::TComponent;
  // Names of the components whose opRemove notices arrived, in the order they came.
  std::vector<std::string> Removed;
  // Shared with other listeners so one sequence shows the destructions and notices of all of them;
  // left null, nothing is logged.
  std::vector<std::string>* Log = nullptr;
  ~TListener() override {
    if (Log != nullptr) Log->push_back("destroyed " + Name());
  }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    // The base handler runs before the opRemove filter, so it still sees every operation.
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove) return;
    Removed.push_back(AComponent->Name());
    if (Log != nullptr) Log->push_back(Name() + " heard " + AComponent->Name() + " go");
  }
};

TEST(TComponent, OwnerDestroysWhatItOwnsAndForgetsWhatIsDestroyedFirst) {
  std::vector<std::string> Log;
  auto Owner = std::make_unique<TComponent>(nullptr);
  auto* First = new TListener(Owner.get());
  auto* Second = new TListener(Owner.get());
  First->SetName("first");
  Second->SetName("second");
  First->Log = Second->Log = &Log;
  EXPECT_EQ(Owner->ComponentCount(), 2);
  EXPECT_EQ(First->Owner(), Owner.get());

  delete First;  // leaves the owner's list: the owner must not delete it again
  EXPECT_EQ(Owner->ComponentCount(), 1);
  EXPECT_EQ(Owner->Components(0), Second);

  // Only Second is left to destroy, so each listener shows up in the log exactly once.
  Owner.reset();
  EXPECT_EQ(Log, (std::vector<std::string>{"destroyed first", "destroyed second"}));
}

TEST(TComponent, RemovalNoticeReachesTheOtherSideWhicheverGoesFirst) {
  for (bool PortFirst : {true, false}) {
    SCOPED_TRACE(PortFirst ? "port first" : "control first");
    std::vector<std::string> Log;
    auto Port = std::make_unique<TListener>(nullptr);
    auto Control = std::make_unique<TListener>(nullptr);
    Port->SetName("port");
    Control->SetName("control");
    Port->Log = Control->Log = &Log;
    // One link, set from the control's side, carries notices both ways, as the two branches show.
    Control->FreeNotification(Port.get());
    if (PortFirst) {
      Port.reset();
      EXPECT_EQ(Control->Removed, std::vector<std::string>{"port"});
      Control.reset();  // must not notify the freed port
      EXPECT_EQ(Log, (std::vector<std::string>{"destroyed port", "control heard port go",
                                               "destroyed control"}));
    } else {
      Control.reset();
      EXPECT_EQ(Port->Removed, std::vector<std::string>{"control"});
      Port.reset();
      EXPECT_EQ(Log, (std::vector<std::string>{"destroyed control", "port heard control go",
                                               "destroyed port"}));
    }
  }
}

TEST(TComponent, RemovedNotificationLinkSendsNothing) {
  auto Port = std::make_unique<TListener>(nullptr);
  TListener Control(nullptr);
  Control.FreeNotification(Port.get());
  // With the link removed, the port's destruction later reaches nothing in Control.
  Control.RemoveFreeNotification(Port.get());
  Port.reset();
  EXPECT_TRUE(Control.Removed.empty());
}

TEST(TComponent, OwnedComponentsHearAboutEachOthersDestruction) {
  // The owner destroys its components one by one; a link between two of them must not dangle.
  auto Owner = std::make_unique<TComponent>(nullptr);
  std::vector<std::string> Log;
  auto* Port = new TListener(Owner.get());
  auto* Control = new TListener(Owner.get());
  Port->SetName("port");
  Control->SetName("control");
  Port->Log = Control->Log = &Log;
  Control->FreeNotification(Port);
  Owner.reset();  // destroys Control first (last created), then Port
  // The port hears the control go; the control, already freed, hears nothing of the port.
  EXPECT_EQ(Log, (std::vector<std::string>{"destroyed control", "port heard control go",
                                           "destroyed port"}));
}

TEST(TComponent, LoadingLastsUntilLoaded) {
  TComponent C(nullptr);
  EXPECT_FALSE(C.Loading());
  C.BeginLoading();
  EXPECT_TRUE(C.Loading());
  C.Loaded();
  EXPECT_FALSE(C.Loading());
  // Designing is a separate flag from Loading and is set directly.
  C.SetDesigning(true);
  EXPECT_TRUE(C.Designing());
}

TEST(ApplicationException, GoesToTheInstalledHandlerOrIsDropped) {
  // No handler is installed yet, so this exception is dropped without throwing.
  HandleApplicationException(std::make_exception_ptr(Exception("nobody listens")));

  std::vector<std::string> Seen;
  // The returned handler is put back at the end so that later tests do not inherit this lambda.
  auto Previous = SetApplicationExceptionHandler([&](std::exception_ptr Failure) {
    try {
      std::rethrow_exception(Failure);
    } catch (const std::exception& E) {
      Seen.push_back(E.what());
    }
  });
  HandleApplicationException(std::make_exception_ptr(Exception("first")));
  // Seen receives nothing from here on: this handler throws before recording anything, and
  // HandleApplicationException has to absorb that throw.
  SetApplicationExceptionHandler([](std::exception_ptr) { throw Exception("reporter broke"); });
  HandleApplicationException(std::make_exception_ptr(Exception("second")));  // must not throw
  SetApplicationExceptionHandler(Previous);
  EXPECT_EQ(Seen, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace platform
