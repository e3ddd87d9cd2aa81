// Anchor of the zem_time library until its sources arrive.
