/*
 * Implements two-way assignment and the component tree: owners hold their children in unique_ptrs,
 * and components linked by FreeNotification hold raw pointers to each other. A destructor first
 * notifies linked components, then frees its children, then leaves its owner, so every link and
 * ownership is undone before the memory goes.
 */
#include "platform/component.h"

#include <algorithm>

namespace platform {

void TPersistent::Assign(const TPersistent* Source) {
  // AssignError throws, so a null Source never reaches the next line.
  if (Source == nullptr) AssignError(nullptr);
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
  // Reached when Source's class has no AssignTo for Dest; the message names Source's class first,
  // then Dest's.
  Dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const {
  const std::string SourceName = Source != nullptr ? Source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + SourceName + " to a " + ClassName());
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Tell every linked component first, while the owned ones can still hear about it.
  while (!FFreeNotifies.empty()) {
    // Popped before the calls, because Other's Notification runs RemoveFreeNotification, which
    // erases from this same list.
    TComponent* Other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    Other->UnlinkNotification(this);
    Other->Notification(this, TOperation::opRemove);
  }
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> Child = std::move(FComponents.back());
    FComponents.pop_back();
    // Cleared first so that the child's destructor, run as Child leaves scope, skips
    // RemoveComponent on this owner.
    Child->FOwner = nullptr;
  }
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= static_cast<std::uint8_t>(~csDesigning);
}

void TComponent::Loaded() {
  FComponentState &= static_cast<std::uint8_t>(~csLoading);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  // A self-link is refused; LinkNotification keeps each pointer once, so repeated calls add
  // nothing.
  if (AComponent == nullptr || AComponent == this) return;
  LinkNotification(AComponent);
  AComponent->LinkNotification(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  UnlinkNotification(AComponent);
  AComponent->UnlinkNotification(this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove) RemoveFreeNotification(AComponent);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  AComponent->FOwner = this;
  FComponents.emplace_back(AComponent);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto It = std::find_if(FComponents.begin(), FComponents.end(),
                         [AComponent](const auto& Owned) { return Owned.get() == AComponent; });
  if (It == FComponents.end()) return;
  // The component is being destroyed by someone else: give up ownership without deleting it.
  (void)It->release();
  FComponents.erase(It);
  AComponent->FOwner = nullptr;
  // The owner then hears of the loss through opRemove, which also drops any free-notification link
  // between the two.
  Notification(AComponent, TOperation::opRemove);
}

void TComponent::LinkNotification(TComponent* AComponent) {
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
}

void TComponent::UnlinkNotification(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                      FFreeNotifies.end());
}

}  // namespace platform
