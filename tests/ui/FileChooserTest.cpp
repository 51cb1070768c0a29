/*
 * Checks how the open dialog is configured and how FileChooser proposes a file. The checks cover
 * the multi-file mode, the two name filters, case-insensitive matching of .wav names, and the
 * folder and file that a proposed path preselects. A scripted RunDialog replaces the real dialog,
 * so a sequence of choices and cancellations can be traced through the proposals.
 */
#include <QDir>
#include <QFileDialog>
#include <QTest>

#include "FileChooser.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {

class FileChooserTest : public QObject {
  Q_OBJECT

 private slots:
  void offersSeveralExistingWavFilesInAnyLetterCase() {
    testing::TempFolder folder;
    for (const char* name : {"a.wav", "B.WAV", "c.Wav", "d.txt", "e.wav.txt"}) {
      // Empty files are enough, since only their names are matched.
      testing::WriteFile(folder / name, {});
    }
    QFileDialog dialog;
    ConfigureOpenDialog(dialog, QString());
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(dialog.nameFilters(),
             (QStringList{"WAV files (*.wav)",
                          "Audio files (*.wav *.wave *.bwf *.rf64 *.w64 *.aif *.aiff *.aifc *.flac)"}));
    QCOMPARE(dialog.selectedNameFilter(), QString("WAV files (*.wav)"));
    // Lists the folder with the dialog's own filter flags, sorted by name regardless of case.
    QDir shown(QString::fromStdString(folder.Path()), QString(), QDir::Name | QDir::IgnoreCase,
               dialog.filter());
    // Only names ending in .wav, in any case, pass; d.txt and e.wav.txt do not.
    QCOMPARE(shown.entryList({"*.wav"}), (QStringList{"a.wav", "B.WAV", "c.Wav"}));
  }

  void opensWhereTheProposedFileLies() {
    testing::TempFolder folder;
    std::string take = folder / "take1.wav";
    testing::WriteFile(take, {});
    QFileDialog dialog;
    ConfigureOpenDialog(dialog, QString::fromStdString(take));
    QCOMPARE(dialog.directory().absolutePath(), QString::fromStdString(folder.Path()));
    QCOMPARE(dialog.selectedFiles(), QStringList{QString::fromStdString(take)});
  }

  void proposesTheFirstFileOfTheLastChoice() {
    QStringList proposed;
    std::vector<std::optional<QStringList>> answers = {QStringList{"/rec/take1.wav", "/rec/take2.wav"},
                                                       std::nullopt, QStringList{"/mix/b.wav"}, std::nullopt};
    FileChooser chooser(nullptr);
    // Each call records what was proposed and returns the answer at the index of that call, so no
    // real dialog opens.
    chooser.RunDialog = [&](QWidget*, const QString& proposedFile) {
      proposed << proposedFile;
      return answers[static_cast<std::size_t>(proposed.size() - 1)];
    };
    for (const auto& answer : answers) QCOMPARE(chooser.Execute(), answer);
    // Trace: the first run proposes nothing, and after choosing take1 and take2 it proposes take1.
    // A cancel keeps that proposal, and choosing b.wav makes it the next one.
    QCOMPARE(proposed, (QStringList{"", "/rec/take1.wav", "/rec/take1.wav", "/mix/b.wav"}));
  }
};

}  // namespace tarvel

QTEST_MAIN(tarvel::FileChooserTest)
#include "FileChooserTest.moc"
