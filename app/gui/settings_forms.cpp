/*
 * Builds the settings dialogs around one shared QtDialogs and connects them to the main window
 * through callbacks in both directions.
 */
#include "app/gui/settings_forms.h"

#include "app/gui/tform1.h"

SettingsForms CreateSettingsForms(TForm1& form1, Processes& processes, Clock& clock) {
    SettingsForms forms;
    forms.dialogs = std::make_unique<QtDialogs>(&form1);
    forms.form2 = std::make_unique<TForm2>(form1.State(), *forms.dialogs, processes, clock, &form1);
    // TForm2 takes the dialogs in its constructor, so they start out parented to form1; once
    // TForm2 exists, its choosers and message boxes are moved over it.
    forms.dialogs->SetParent(forms.form2.get());
    forms.form3 =
        std::make_unique<TForm3>(*forms.dialogs, form1.State().PathSeparator, forms.form2.get());
    forms.form4 = std::make_unique<TForm4>(*forms.dialogs, forms.form2.get());
    forms.form2->UseDialogs(forms.form3.get(), forms.form4.get());

    TForm2* form2 = forms.form2.get();
    form2->SetHomeH1Click([&form1] { form1.HomeH1Click(); });
    form1.ShowSettingsForm = [form2] { form2->ShowSettings(); };
    form1.StartIndexerForm = [form2] { form2->StartIndexer(); };
    form2->SetUpdateListener([&form1](const UpdateState& update) {
        // Only an UpdateRunning of exactly 1 counts as running, and any positive FinishTicks marks
        // the update as ended.
        form1.ShowUpdateProgress(update.UpdateRunning == 1, update.StatusText,
                                 update.FinishTicks > 0);
    });
    return forms;
}
