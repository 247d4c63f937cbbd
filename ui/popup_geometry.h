#pragma once
// placeholder: the tip dialog's size and placement rules
