/*
 * Defines the fake view's constructor, which hands its base a null pointer, and its destructor.
 */
#include "FakeSessionView.h"

FakeSessionView::FakeSessionView()
    : IFilteredSessionManager(nullptr)
{
}

FakeSessionView::~FakeSessionView() = default;
