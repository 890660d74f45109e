/// @file
/// @brief Component framework: the small part of a desktop component framework that the
/// serial-port component is built on (components with an owner, copyable settings objects, the
/// root exception class).
///
/// Ownership: a TComponent created with an owner is owned by it; the owner destroys what it still
/// owns when it is destroyed. A component may also be destroyed on its own: it then leaves its
/// owner's list first. Components without an owner are owned by whoever created them
/// (std::unique_ptr).
///
/// Removal notices: FreeNotification links two components both ways; whichever is destroyed first
/// notifies the other through Notification(.., opRemove) and both forget the link, so a notice
/// never reaches freed memory.
///
/// Threads: none of these classes is thread-safe; a component tree belongs to one thread.
/// Errors: Assign/AssignTo raise EConvertError ("Cannot assign a %s to a %s").
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

/// Root of every exception this code raises on purpose: it holds the message.
class VYX_COMPORT_API Exception : public std::exception {
 public:
  /// An exception with Message as its text.
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  /// The message, valid while the exception lives.
  const char* what() const noexcept override { return FMessage.c_str(); }
  /// The message.
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

/// Raised by a conversion that cannot be done, such as an assignment between unrelated classes.
class VYX_COMPORT_API EConvertError : public Exception {
 public:
  using Exception::Exception;
};

/// An object that can copy its state from another one of a compatible class. Not copyable in the
/// C++ sense: copies go through Assign.
class VYX_COMPORT_API TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  /// The class's name, as messages and stores name it ("TComPort").
  virtual std::string ClassName() const { return "TPersistent"; }

  /// Copies Source into this object by asking Source to assign itself here.
  /// @throws EConvertError for a null Source or an incompatible class.
  virtual void Assign(const TPersistent* Source);

 protected:
  /// Copies this object into Dest; the base class knows no target and raises the assignment
  /// error.
  virtual void AssignTo(TPersistent* Dest) const;
  /// Raises "Cannot assign a <Source class, or nil> to a <this class>" (EConvertError).
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

/// A component's state flags.
enum TComponentStateFlag : std::uint8_t {
  csLoading = 1,   ///< Between BeginLoading and Loaded.
  csDesigning = 2  ///< Being designed: ports neither open nor apply settings.
};
/// What a notice is about: a component added to, or going away from, another's view.
enum class TOperation { opInsert, opRemove };

/// A component: a named object with an owner that frees it, loading and designing states, and
/// removal notices (see the file's description).
class VYX_COMPORT_API TComponent : public TPersistent {
 public:
  /// A component owned by AOwner (which then destroys it), or by its creator when AOwner is null.
  explicit TComponent(TComponent* AOwner);
  /// Destroys what the component owns, notifies the components linked by FreeNotification, and
  /// leaves its owner's list.
  ~TComponent() override;

  std::string ClassName() const override { return "TComponent"; }

  /// The owner, null for none.
  TComponent* Owner() const { return FOwner; }
  ///@{
  /// The component's name; a port's settings are stored under it. Empty by default.
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  ///@}

  /// The number of components this one owns.
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  /// The owned component at Index (0 to ComponentCount() - 1; std::out_of_range otherwise).
  TComponent* Components(int Index) const { return FComponents.at(Index).get(); }

  /// Whether a stored layout is being read (between BeginLoading and Loaded).
  bool Loading() const { return (FComponentState & csLoading) != 0; }
  ///@{
  /// Whether the component is being designed; a designed port never opens.
  bool Designing() const { return (FComponentState & csDesigning) != 0; }
  void SetDesigning(bool Value);
  ///@}

  /// Starts reading a stored layout: the properties are set in the loading state, then Loaded
  /// ends it.
  void BeginLoading() { FComponentState |= csLoading; }
  /// Ends the loading state; derived classes act on what was loaded.
  virtual void Loaded();

  /// Asks AComponent to call Notification(AComponent, opRemove) on this component when it goes
  /// away, and this one to tell AComponent the same.
  void FreeNotification(TComponent* AComponent);
  /// Undoes FreeNotification, both ways.
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  /// Told that AComponent is going away (opRemove) or was added; the base class forgets a
  /// component that goes.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  VYX_COMPORT_HIDDEN void InsertComponent(TComponent* AComponent);
  VYX_COMPORT_HIDDEN void RemoveComponent(TComponent* AComponent);
  VYX_COMPORT_HIDDEN void LinkNotification(TComponent* AComponent);
  VYX_COMPORT_HIDDEN void UnlinkNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  std::uint8_t FComponentState = 0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

}  // namespace platform
