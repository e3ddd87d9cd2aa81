// Anchor of the zem_common library; its sources join from the fragment files.
