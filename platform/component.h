// Component framework: the small part of a desktop component framework that the serial-port
// component and the program are built on.
//
// Ownership: a TComponent created with an owner is owned by it; the owner destroys what it still
// owns when it is destroyed. A component may also be destroyed on its own: it then leaves its
// owner's list first. Components without an owner are owned by whoever created them
// (std::unique_ptr).
// Removal notices: FreeNotification links two components both ways; whichever is destroyed first
// notifies the other through Notification(.., opRemove) and both forget the link, so a notice never
// reaches freed memory.
// Threading: none of these classes is thread-safe; a component tree belongs to one thread.
// Errors: Assign/AssignTo raise EConvertError ("Cannot assign a %s to a %s").
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Root of every exception this code raises on purpose: it holds the message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

// Raised by a conversion that cannot be done, such as an assignment between unrelated classes.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An object that can copy its state from another one of a compatible class.
class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  virtual std::string ClassName() const { return "TPersistent"; }

  // Copies Source into this object by asking Source to assign itself here. A null Source or an
  // incompatible class raises the assignment error.
  virtual void Assign(const TPersistent* Source);

 protected:
  // Copies this object into Dest; the base class knows no target and raises the assignment error.
  virtual void AssignTo(TPersistent* Dest) const;
  // Raises "Cannot assign a <Source class, or nil> to a <this class>".
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

enum TComponentStateFlag : std::uint8_t { csLoading = 1, csDesigning = 2 };
enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  std::string ClassName() const override { return "TComponent"; }

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(Index).get(); }

  bool Loading() const { return (FComponentState & csLoading) != 0; }
  bool Designing() const { return (FComponentState & csDesigning) != 0; }
  void SetDesigning(bool Value);

  // A stored layout is read between BeginLoading and Loaded: the properties are set in the loading
  // state, then Loaded ends it.
  void BeginLoading() { FComponentState |= csLoading; }
  virtual void Loaded();

  // Asks AComponent to call Notification(AComponent, opRemove) on this component when it goes
  // away, and this one to tell AComponent the same.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void LinkNotification(TComponent* AComponent);
  void UnlinkNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  std::uint8_t FComponentState = 0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

}  // namespace platform
