! Reads one number per line (as written in the program's result files), converts it with
! gfortran's list-directed read and writes it back the way the result files render a
! number: list-directed into a 30-character text, stripped of blanks. Each output line is
! the token read, a blank, and gfortran's rendering of the same value.
program whole_run_numbers
  implicit none
  character(len=64) :: token
  character(len=30) :: text
  real(kind=8) :: x
  integer(kind=4) :: i
  integer :: ios
  do
    read (*, '(a)', iostat=ios) token
    if (ios /= 0) exit
    if (scan(token, '.EN') > 0) then
      read (token, *) x
      write (text, *) x
    else
      read (token, *) i
      write (text, *) i
    end if
    write (*, '(a)') trim(token) // ' ' // trim(adjustl(text))
  end do
end program whole_run_numbers
